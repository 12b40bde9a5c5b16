// CXMLDocument: an in-memory XML tree for the program's own small data files
// (the job catalogue and the work queues). It owns an arena holding every
// node, name and text, a name table that interns element and attribute names
// (so they compare as integers), and a document node whose first child is the
// root element. Documents are filled by Parse or by AddElement/AddTextElement
// and SetRoot, queried with the Find*/Get* helpers and written with Save.
//
// This is not a general XML processor: parsing keeps only the first run of
// text of an element, drops comments, declarations, processing instructions
// and CDATA, decodes only the five predefined entities and never reports a
// syntax error (see CXMLParser). Text is UTF-8 throughout.
//
// Namespaces: the parser puts unprefixed names in kXmlNamespace unless an
// xmlns attribute rebinds them, so lookups in parsed documents pass
// kXmlNamespace. Elements built with AddElement and an empty namespace have
// namespace index 0 and are found with an empty namespace.
//
// Thread safety: a document is not synchronised. Const members may run
// concurrently on a document that nobody modifies; everything else needs
// exclusive access. Distinct documents are independent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xml/XmlHashMap.h"
#include "xml/XmlHeapAllocator.h"
#include "xml/XmlNode.h"
#include "xml/XmlString.h"

namespace kv {

class CXMLDocument {
  public:
    static constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
    static constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
    static constexpr std::string_view kXmlnsName = "xmlns";

    // Fixed name-table indexes, interned by every document in this order.
    static constexpr int kEmptyName = 0;
    static constexpr int kXmlNamespaceName = 1;
    static constexpr int kXmlnsPrefixName = 2;
    static constexpr int kXmlnsNamespaceName = 3;

    CXMLDocument();
    ~CXMLDocument() = default;
    CXMLDocument(const CXMLDocument&) = delete;
    CXMLDocument& operator=(const CXMLDocument&) = delete;

    // --- Name table -------------------------------------------------------

    // Index of `text`, interning it (copied into the arena) when new. The
    // empty string is index 0. Returns -1 only when memory is exhausted.
    int Intern(std::string_view text);
    // As above; a null or empty argument yields 0.
    int Intern(const char* bytes, size_t length);
    // Index of `text` without interning it: -1 when it was never interned.
    int FindName(std::string_view text) const;
    // Text of a name index; empty for an index that is not in the table.
    std::string_view NameOf(int index) const;
    size_t NameCount() const { return names_.size(); }

    // --- Building ---------------------------------------------------------

    // Unattached nodes in this document's arena; null when memory is exhausted.
    CXMLElement* CreateElement();
    CXMLAttribute* CreateAttribute();
    CXMLText* CreateText(std::string_view text = {});
    // Copies `value` into the arena as the attribute's value.
    bool SetValue(CXMLAttribute* attribute, std::string_view value);

    // Links `node` (an element or a text of this document, not attached
    // anywhere yet) at the end of the element's children. Returns false and
    // changes nothing for a null, foreign, attached or attribute node, or
    // when the link would make the element its own descendant.
    bool AppendChild(CXMLElement* element, CXMLNode* node);
    // Links the attribute at the end of the element's attributes; same rules.
    bool AppendAttribute(CXMLElement* element, CXMLAttribute* attribute);

    // Creates an element named `name`, with the namespace and prefix indexes
    // set when given, and appends it to `parent` (left unattached when
    // `parent` is null).
    CXMLElement* AddElement(CXMLElement* parent, std::string_view ns, std::string_view prefix,
                            std::string_view name);
    // As AddElement, plus one text child holding `value` (even when empty).
    CXMLElement* AddTextElement(CXMLElement* parent, std::string_view ns, std::string_view prefix,
                                std::string_view name, std::string_view value);
    CXMLAttribute* AddAttribute(CXMLElement* element, std::string_view ns, std::string_view prefix,
                                std::string_view name, std::string_view value);

    // Appends the element to the document node.
    void SetRoot(CXMLElement* element);
    // The document node's first child when it is an element, else null.
    CXMLElement* Root() const;
    // The invisible element holding the top-level nodes.
    CXMLElement* DocumentNode() { return &documentNode_; }
    const CXMLElement* DocumentNode() const { return &documentNode_; }

    // --- Queries ----------------------------------------------------------

    // First child element whose namespace and local name equal the given
    // strings; null when either was never interned or `element` is null.
    CXMLElement* FindChild(const CXMLElement* element, std::string_view ns,
                           std::string_view name) const;
    // Same by name indexes, for loops that resolve the names once.
    static CXMLElement* FindChild(const CXMLElement* element, int ns, int name);
    // Appends all such children to `out` in document order; returns how
    // many were appended.
    size_t FindChildren(const CXMLElement* element, std::string_view ns, std::string_view name,
                        std::vector<CXMLElement*>& out) const;
    // First such child carrying an attribute `attributeName` whose value is
    // exactly `value`.
    CXMLElement* FindChildWithAttribute(const CXMLElement* element, std::string_view ns,
                                        std::string_view name, std::string_view attributeName,
                                        std::string_view value) const;
    // First attribute of the element with that local name.
    CXMLAttribute* FindAttribute(const CXMLElement* element, std::string_view name) const;

    // The element's text when its first child is a text node: copies it to
    // `out` and returns true. Returns false, leaving `out` alone, when the
    // element is null, has no children or its first child is an element.
    bool GetText(const CXMLElement* element, std::string& out) const;
    // FindChild followed by GetText.
    bool GetChildText(const CXMLElement* element, std::string_view ns, std::string_view name,
                      std::string& out) const;
    // Copy-free variants: the text stays owned by the document.
    static const char* TextOf(const CXMLElement* element);  // null when no text
    static bool GetTextView(const CXMLElement* element, std::string_view& out);

    // --- Reading and writing ----------------------------------------------

    // Parses UTF-8 text and builds the tree under the document node.
    // `text.data()[text.size()]` should be a NUL byte (pass a std::string);
    // the parser never reads past text.size() and also stops at an embedded
    // NUL. Returns true when the whole buffer was consumed; malformed or
    // truncated input yields the tree built so far and is not an error.
    bool Parse(std::string_view text);

    // Appends the serialised document to `out` (indented with CR LF and TABs
    // when `indent`). Returns false, leaving `out` alone, when there is no
    // root element.
    bool Save(std::string& out, bool indent = true) const;

    CXMLHeapAllocator& Allocator() { return allocator_; }
    const CXMLHeapAllocator& Allocator() const { return allocator_; }

  private:
    friend class CXMLParser;

    // Interning with the hash already computed (the parser hashes names
    // while scanning them).
    int Intern(const char* bytes, size_t length, uint32_t hash);
    // Unchecked links used by the parser and the checked Append* calls.
    static void LinkChild(CXMLElement* parent, CXMLNode* node);
    static void LinkAttribute(CXMLElement* element, CXMLAttribute* attribute);
    // Constructs a node of type T in the arena; null when memory is exhausted.
    template <typename T>
    T* NewNode();
    CXMLElement* NewElement(std::string_view ns, std::string_view prefix, std::string_view name);

    CXMLHeapAllocator allocator_;
    CXMLHashMap nameMap_;
    std::vector<CXMLString> names_;
    CXMLElement documentNode_;
};

}  // namespace kv
