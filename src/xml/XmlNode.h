// Tree nodes of an XML document: CXMLNode (the common links), CXMLElement,
// CXMLAttribute and CXMLText. Nodes are created by a CXMLDocument (directly or
// while parsing), live in that document's arena and are released with it;
// they are never deleted on their own.
//
// Siblings form a list in which the first entry's previous link points to the
// last entry, so appending is constant time; the last entry's next link is
// null. Element and attribute names are indexes into the owning document's
// name table (0 is the empty string), so names compare as integers; resolve
// them to text with CXMLDocument::NameOf.
//
// Thread safety: nodes are plain data owned by their document; reading them
// concurrently is safe while nobody modifies the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv {

class CXMLDocument;
class CXMLElement;
class CXMLAttribute;
class CXMLText;
class CXMLParser;

enum class XMLNodeType : uint32_t { Element = 0, Attribute = 1, Text = 2 };

class CXMLNode {
  public:
    CXMLNode(const CXMLNode&) = delete;
    CXMLNode& operator=(const CXMLNode&) = delete;

    XMLNodeType Type() const { return type_; }
    bool IsElement() const { return type_ == XMLNodeType::Element; }
    bool IsAttribute() const { return type_ == XMLNodeType::Attribute; }
    bool IsText() const { return type_ == XMLNodeType::Text; }

    CXMLDocument* Document() const { return document_; }
    // The element this node is attached to (as child or attribute); null
    // while unattached. The root element's parent is the document node.
    CXMLElement* Parent() const { return parent_; }
    // Following sibling, null after the last one.
    CXMLNode* Next() const { return next_; }
    // Preceding sibling, null for the first one (and for unattached nodes).
    CXMLNode* Previous() const;
    // Following sibling that is an element, null when there is none.
    CXMLElement* NextElement() const;

    // Downcasts; null when the node is of another type.
    CXMLElement* AsElement();
    const CXMLElement* AsElement() const;
    CXMLText* AsText();
    const CXMLText* AsText() const;
    CXMLAttribute* AsAttribute();
    const CXMLAttribute* AsAttribute() const;

  protected:
    CXMLNode(XMLNodeType type, CXMLDocument* document) : type_(type), document_(document) {}
    ~CXMLNode() = default;

  private:
    friend class CXMLDocument;
    friend class CXMLParser;
    friend class CXMLElement;

    XMLNodeType type_;
    CXMLDocument* document_;
    CXMLElement* parent_ = nullptr;
    CXMLNode* prev_ = nullptr;  // the first sibling's points to the last one
    CXMLNode* next_ = nullptr;
};

class CXMLText final : public CXMLNode {
  public:
    // NUL-terminated UTF-8.
    const char* Text() const { return text_; }
    size_t Length() const { return length_; }
    std::string_view View() const { return {text_, length_}; }

  private:
    friend class CXMLDocument;
    friend class CXMLParser;

    explicit CXMLText(CXMLDocument* document) : CXMLNode(XMLNodeType::Text, document) {}

    const char* text_ = "";
    size_t length_ = 0;
};

class CXMLAttribute final : public CXMLNode {
  public:
    int Prefix() const { return prefix_; }
    int Namespace() const { return namespace_; }
    int LocalName() const { return localName_; }
    void SetNames(int prefix, int ns, int localName) {
        prefix_ = prefix;
        namespace_ = ns;
        localName_ = localName;
    }

    // NUL-terminated UTF-8, empty by default.
    const char* Value() const { return value_; }
    size_t ValueLength() const { return valueLength_; }
    std::string_view ValueView() const { return {value_, valueLength_}; }

    CXMLAttribute* NextAttribute() const { return static_cast<CXMLAttribute*>(Next()); }

  private:
    friend class CXMLDocument;
    friend class CXMLParser;

    explicit CXMLAttribute(CXMLDocument* document) : CXMLNode(XMLNodeType::Attribute, document) {}

    int prefix_ = 0;
    int namespace_ = 0;
    int localName_ = 0;
    const char* value_ = "";
    size_t valueLength_ = 0;
};

class CXMLElement final : public CXMLNode {
  public:
    int Prefix() const { return prefix_; }
    int Namespace() const { return namespace_; }
    int LocalName() const { return localName_; }
    void SetNames(int prefix, int ns, int localName) {
        prefix_ = prefix;
        namespace_ = ns;
        localName_ = localName;
    }

    CXMLAttribute* FirstAttribute() const { return firstAttribute_; }
    CXMLNode* FirstChild() const { return firstChild_; }
    CXMLNode* LastChild() const { return firstChild_ != nullptr ? firstChild_->prev_ : nullptr; }
    // First child that is an element; continue with CXMLNode::NextElement.
    CXMLElement* FirstChildElement() const {
        if (firstChild_ == nullptr) return nullptr;
        return firstChild_->IsElement() ? static_cast<CXMLElement*>(firstChild_)
                                        : firstChild_->NextElement();
    }
    // The element's text as stored in the tree: its first child when that is
    // a text node, else null.
    const CXMLText* FirstText() const {
        return firstChild_ != nullptr && firstChild_->IsText()
                   ? static_cast<const CXMLText*>(firstChild_)
                   : nullptr;
    }

  private:
    friend class CXMLDocument;
    friend class CXMLParser;
    friend class CXMLNode;

    explicit CXMLElement(CXMLDocument* document) : CXMLNode(XMLNodeType::Element, document) {}

    int prefix_ = 0;
    int namespace_ = 0;
    int localName_ = 0;
    CXMLAttribute* firstAttribute_ = nullptr;
    CXMLNode* firstChild_ = nullptr;
};

inline CXMLNode* CXMLNode::Previous() const {
    if (parent_ == nullptr) return nullptr;
    const CXMLNode* first = IsAttribute() ? parent_->firstAttribute_ : parent_->firstChild_;
    return first == this ? nullptr : prev_;
}

inline CXMLElement* CXMLNode::NextElement() const {
    for (CXMLNode* node = next_; node != nullptr; node = node->next_) {
        if (node->IsElement()) return static_cast<CXMLElement*>(node);
    }
    return nullptr;
}

inline CXMLElement* CXMLNode::AsElement() {
    return IsElement() ? static_cast<CXMLElement*>(this) : nullptr;
}
inline const CXMLElement* CXMLNode::AsElement() const {
    return IsElement() ? static_cast<const CXMLElement*>(this) : nullptr;
}
inline CXMLText* CXMLNode::AsText() {
    return IsText() ? static_cast<CXMLText*>(this) : nullptr;
}
inline const CXMLText* CXMLNode::AsText() const {
    return IsText() ? static_cast<const CXMLText*>(this) : nullptr;
}
inline CXMLAttribute* CXMLNode::AsAttribute() {
    return IsAttribute() ? static_cast<CXMLAttribute*>(this) : nullptr;
}
inline const CXMLAttribute* CXMLNode::AsAttribute() const {
    return IsAttribute() ? static_cast<const CXMLAttribute*>(this) : nullptr;
}

}  // namespace kv
