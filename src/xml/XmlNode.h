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

    XMLNodeType Type() const { return m_type; }
    bool IsElement() const { return m_type == XMLNodeType::Element; }
    bool IsAttribute() const { return m_type == XMLNodeType::Attribute; }
    bool IsText() const { return m_type == XMLNodeType::Text; }

    CXMLDocument* Document() const { return m_document; }
    // The element this node is attached to (as child or attribute); null
    // while unattached. The root element's parent is the document node.
    CXMLElement* Parent() const { return m_parent; }
    // Following sibling, null after the last one.
    CXMLNode* Next() const { return m_next; }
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
    CXMLNode(XMLNodeType type, CXMLDocument* document) : m_type(type), m_document(document) {}
    ~CXMLNode() = default;

  private:
    friend class CXMLDocument;
    friend class CXMLParser;
    friend class CXMLElement;

    XMLNodeType m_type;
    CXMLDocument* m_document;
    CXMLElement* m_parent = nullptr;
    CXMLNode* m_prev = nullptr;  // the first sibling's points to the last one
    CXMLNode* m_next = nullptr;
};

class CXMLText final : public CXMLNode {
  public:
    // NUL-terminated UTF-8.
    const char* Text() const { return m_text; }
    size_t Length() const { return m_length; }
    std::string_view View() const { return {m_text, m_length}; }

  private:
    friend class CXMLDocument;
    friend class CXMLParser;

    explicit CXMLText(CXMLDocument* document) : CXMLNode(XMLNodeType::Text, document) {}

    const char* m_text = "";
    size_t m_length = 0;
};

class CXMLAttribute final : public CXMLNode {
  public:
    int Prefix() const { return m_prefix; }
    int Namespace() const { return m_namespace; }
    int LocalName() const { return m_localName; }
    void SetNames(int prefix, int ns, int localName) {
        m_prefix = prefix;
        m_namespace = ns;
        m_localName = localName;
    }

    // NUL-terminated UTF-8, empty by default.
    const char* Value() const { return m_value; }
    size_t ValueLength() const { return m_valueLength; }
    std::string_view ValueView() const { return {m_value, m_valueLength}; }

    CXMLAttribute* NextAttribute() const { return static_cast<CXMLAttribute*>(Next()); }

  private:
    friend class CXMLDocument;
    friend class CXMLParser;

    explicit CXMLAttribute(CXMLDocument* document) : CXMLNode(XMLNodeType::Attribute, document) {}

    int m_prefix = 0;
    int m_namespace = 0;
    int m_localName = 0;
    const char* m_value = "";
    size_t m_valueLength = 0;
};

class CXMLElement final : public CXMLNode {
  public:
    int Prefix() const { return m_prefix; }
    int Namespace() const { return m_namespace; }
    int LocalName() const { return m_localName; }
    void SetNames(int prefix, int ns, int localName) {
        m_prefix = prefix;
        m_namespace = ns;
        m_localName = localName;
    }

    CXMLAttribute* FirstAttribute() const { return m_firstAttribute; }
    CXMLNode* FirstChild() const { return m_firstChild; }
    CXMLNode* LastChild() const { return m_firstChild != nullptr ? m_firstChild->m_prev : nullptr; }
    // First child that is an element; continue with CXMLNode::NextElement.
    CXMLElement* FirstChildElement() const {
        if (m_firstChild == nullptr) return nullptr;
        return m_firstChild->IsElement() ? static_cast<CXMLElement*>(m_firstChild)
                                         : m_firstChild->NextElement();
    }
    // The element's text as stored in the tree: its first child when that is
    // a text node, else null.
    const CXMLText* FirstText() const {
        return m_firstChild != nullptr && m_firstChild->IsText()
                   ? static_cast<const CXMLText*>(m_firstChild)
                   : nullptr;
    }

  private:
    friend class CXMLDocument;
    friend class CXMLParser;
    friend class CXMLNode;

    explicit CXMLElement(CXMLDocument* document) : CXMLNode(XMLNodeType::Element, document) {}

    int m_prefix = 0;
    int m_namespace = 0;
    int m_localName = 0;
    CXMLAttribute* m_firstAttribute = nullptr;
    CXMLNode* m_firstChild = nullptr;
};

inline CXMLNode* CXMLNode::Previous() const {
    if (m_parent == nullptr) return nullptr;
    const CXMLNode* first = IsAttribute() ? m_parent->m_firstAttribute : m_parent->m_firstChild;
    return first == this ? nullptr : m_prev;
}

inline CXMLElement* CXMLNode::NextElement() const {
    for (CXMLNode* node = m_next; node != nullptr; node = node->m_next) {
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
