/*
 * Implements the document's name table, node building and queries. Every name goes through Intern,
 * which keeps one arena copy per distinct text: names_ maps an index to its text and nameMap_ maps
 * the text back to the index. Elements and attributes then store indexes, so lookups compare
 * integers. Nodes are constructed in place in the arena and joined into sibling lists by LinkChild
 * and LinkAttribute. Parse and Save hand the whole tree to CXMLParser and CXMLWriter.
 */
#include "xml/XmlDocument.h"

#include <new>

#include "xml/XmlParser.h"
#include "xml/XmlWriter.h"

namespace kv {

namespace {

// Space reserved for names_ up front: the three fixed names plus a typical file's tags fit without
// reallocating.
constexpr size_t kInitialNameCapacity = 64;

}  // namespace

template <typename T>
T* CXMLDocument::NewNode() {
    // Each node is built with this document's pointer, which AppendChild and AppendAttribute later
    // compare to refuse nodes of another document.
    void* memory = allocator_.Allocate(sizeof(T), alignof(T));
    return memory != nullptr ? new (memory) T(this) : nullptr;
}

CXMLDocument::CXMLDocument() : documentNode_(this) {
    names_.reserve(kInitialNameCapacity);
    // Index 0 is the empty string; it is stored without going through the
    // map so that every empty lookup short-cuts to 0.
    names_.push_back(CXMLString{});
    nameMap_.Insert(CXMLString{}, 0, 0);
    // The order of these three calls produces indexes 1, 2 and 3, matching kXmlNamespaceName,
    // kXmlnsPrefixName and kXmlnsNamespaceName; reordering them breaks those constants.
    Intern(kXmlNamespace);
    Intern(kXmlnsName);
    Intern(kXmlnsNamespace);
}

// --- Name table -------------------------------------------------------------

int CXMLDocument::Intern(std::string_view text) {
    return Intern(text.data(), text.size());
}

int CXMLDocument::Intern(const char* bytes, size_t length) {
    // A null or empty argument returns 0 before hashing, so it never reaches the map.
    if (bytes == nullptr || length == 0) return kEmptyName;
    return Intern(bytes, length, CXMLHashMap::Hash(bytes, length));
}

int CXMLDocument::Intern(const char* bytes, size_t length, uint32_t hash) {
    if (length == 0) return kEmptyName;
    // CXMLString holds a 32-bit length, so longer texts cannot be stored and count as a failure
    // (-1).
    if (length > UINT32_MAX) return -1;
    const CXMLString key{bytes, static_cast<uint32_t>(length)};
    const int found = nameMap_.Find(key, hash);
    // A text interned before returns its existing index, so equal names share one index and
    // compare equal as integers.
    if (found >= 0) return found;

    // The caller's bytes are copied into the arena first, so the stored view outlives the caller's
    // buffer.
    const char* copy = allocator_.CopyString(bytes, length);
    if (copy == nullptr) return -1;
    // Growth is geometric: with 64 reserved, the 65th name reserves 129 slots, then 259.
    if (names_.size() == names_.capacity()) names_.reserve(names_.size() * 2 + 1);
    const int index = static_cast<int>(names_.size());
    const CXMLString stored{copy, key.length};
    names_.push_back(stored);
    // The map entry is added after push_back, so the index it records is the new entry's position
    // in names_.
    nameMap_.Insert(stored, hash, index);
    return index;
}

int CXMLDocument::FindName(std::string_view text) const {
    if (text.empty()) return kEmptyName;
    if (text.size() > UINT32_MAX) return -1;
    // Never interns: an unknown text yields -1, and the query helpers turn that into "not found".
    return nameMap_.Find(CXMLString{text.data(), static_cast<uint32_t>(text.size())});
}

std::string_view CXMLDocument::NameOf(int index) const {
    // Negative and too-large indexes both give an empty view, the same text as index 0.
    if (index < 0 || static_cast<size_t>(index) >= names_.size()) return {};
    return names_[static_cast<size_t>(index)].View();
}

// --- Building ---------------------------------------------------------------

CXMLElement* CXMLDocument::CreateElement() {
    return NewNode<CXMLElement>();
}

CXMLAttribute* CXMLDocument::CreateAttribute() {
    return NewNode<CXMLAttribute>();
}

CXMLText* CXMLDocument::CreateText(std::string_view text) {
    CXMLText* node = NewNode<CXMLText>();
    if (node == nullptr) return nullptr;
    // Only non-empty text is copied into the arena; an empty text node keeps whatever CXMLText's
    // constructor sets.
    if (!text.empty()) {
        char* copy = allocator_.CopyString(text.data(), text.size());
        if (copy == nullptr) return nullptr;
        node->text_ = copy;
        node->length_ = text.size();
    }
    return node;
}

bool CXMLDocument::SetValue(CXMLAttribute* attribute, std::string_view value) {
    if (attribute == nullptr) return false;
    if (value.empty()) {
        // An empty value points at a string literal rather than taking arena space.
        attribute->value_ = "";
        attribute->valueLength_ = 0;
        return true;
    }
    char* copy = allocator_.CopyString(value.data(), value.size());
    if (copy == nullptr) return false;
    attribute->value_ = copy;
    attribute->valueLength_ = value.size();
    return true;
}

// Sibling lists keep first->prev_ pointing at the last child and the last child's next_ null, so
// appending needs no walk. For example, with children A and B, A.prev_ is B. Appending C sets
// B.next_ = C, C.prev_ = B and A.prev_ = C. A lone child's prev_ is itself.
void CXMLDocument::LinkChild(CXMLElement* parent, CXMLNode* node) {
    node->parent_ = parent;
    node->next_ = nullptr;
    CXMLNode* first = parent->firstChild_;
    if (first == nullptr) {
        parent->firstChild_ = node;
        node->prev_ = node;
    } else {
        CXMLNode* last = first->prev_;
        last->next_ = node;
        node->prev_ = last;
        first->prev_ = node;
    }
}

void CXMLDocument::LinkAttribute(CXMLElement* element, CXMLAttribute* attribute) {
    attribute->parent_ = element;
    attribute->next_ = nullptr;
    CXMLAttribute* first = element->firstAttribute_;
    if (first == nullptr) {
        element->firstAttribute_ = attribute;
        attribute->prev_ = attribute;
    } else {
        // Attribute lists use the same layout; prev_ is typed as CXMLNode, hence the base-class
        // pointer.
        CXMLNode* last = first->prev_;
        last->next_ = attribute;
        attribute->prev_ = last;
        first->prev_ = attribute;
    }
}

bool CXMLDocument::AppendChild(CXMLElement* element, CXMLNode* node) {
    if (element == nullptr || node == nullptr || node->IsAttribute()) return false;
    if (element->document_ != this || node->document_ != this) return false;
    // A non-null parent_ means the node is already linked somewhere, and the document node itself
    // may never become a child.
    if (node->parent_ != nullptr || node == &documentNode_) return false;
    // An unattached element may head a subtree that contains `element`.
    for (const CXMLElement* ancestor = element; ancestor != nullptr; ancestor = ancestor->parent_) {
        if (ancestor == node) return false;
    }
    LinkChild(element, node);
    return true;
}

bool CXMLDocument::AppendAttribute(CXMLElement* element, CXMLAttribute* attribute) {
    if (element == nullptr || attribute == nullptr) return false;
    if (element->document_ != this || attribute->document_ != this) return false;
    if (attribute->parent_ != nullptr) return false;
    LinkAttribute(element, attribute);
    return true;
}

CXMLElement* CXMLDocument::NewElement(std::string_view ns, std::string_view prefix,
                                      std::string_view name) {
    const int nsIndex = Intern(ns);
    const int prefixIndex = Intern(prefix);
    const int nameIndex = Intern(name);
    // All three names are interned before any node is created; one failure returns null. Empty
    // strings give index 0.
    if (nsIndex < 0 || prefixIndex < 0 || nameIndex < 0) return nullptr;
    CXMLElement* element = CreateElement();
    if (element != nullptr) element->SetNames(prefixIndex, nsIndex, nameIndex);
    return element;
}

CXMLElement* CXMLDocument::AddElement(CXMLElement* parent, std::string_view ns,
                                      std::string_view prefix, std::string_view name) {
    CXMLElement* element = NewElement(ns, prefix, name);
    // The result of AppendChild is ignored, so the element is returned even when the append is
    // refused, for example under a parent of another document.
    if (element != nullptr && parent != nullptr) AppendChild(parent, element);
    return element;
}

CXMLElement* CXMLDocument::AddTextElement(CXMLElement* parent, std::string_view ns,
                                          std::string_view prefix, std::string_view name,
                                          std::string_view value) {
    CXMLElement* element = NewElement(ns, prefix, name);
    if (element == nullptr) return nullptr;
    CXMLText* text = CreateText(value);
    // When the text cannot be created, null is returned and the fresh element stays unattached in
    // the arena.
    if (text == nullptr) return nullptr;
    // The unchecked link is enough here because both nodes are new and unattached.
    LinkChild(element, text);
    if (parent != nullptr) AppendChild(parent, element);
    return element;
}

CXMLAttribute* CXMLDocument::AddAttribute(CXMLElement* element, std::string_view ns,
                                          std::string_view prefix, std::string_view name,
                                          std::string_view value) {
    const int nsIndex = Intern(ns);
    const int prefixIndex = Intern(prefix);
    const int nameIndex = Intern(name);
    if (nsIndex < 0 || prefixIndex < 0 || nameIndex < 0) return nullptr;
    CXMLAttribute* attribute = CreateAttribute();
    // The value is copied before the names are set, so a failed copy returns null without linking
    // anything.
    if (attribute == nullptr || !SetValue(attribute, value)) return nullptr;
    attribute->SetNames(prefixIndex, nsIndex, nameIndex);
    if (element != nullptr) AppendAttribute(element, attribute);
    return attribute;
}

void CXMLDocument::SetRoot(CXMLElement* element) {
    // AppendChild refuses a null, foreign or already attached element. A second call adds another
    // top-level child, while Root still returns the first.
    AppendChild(&documentNode_, element);
}

CXMLElement* CXMLDocument::Root() const {
    CXMLNode* first = documentNode_.firstChild_;
    // When the first top-level node is not an element, such as a text, the result is null.
    return first != nullptr ? first->AsElement() : nullptr;
}

// --- Queries ----------------------------------------------------------------

CXMLElement* CXMLDocument::FindChild(const CXMLElement* element, int ns, int name) {
    // A negative index, as FindName returns for a never-interned text, cannot match any element.
    if (element == nullptr || ns < 0 || name < 0) return nullptr;
    for (CXMLNode* node = element->firstChild_; node != nullptr; node = node->next_) {
        if (!node->IsElement()) continue;
        CXMLElement* child = static_cast<CXMLElement*>(node);
        if (child->localName_ == name && child->namespace_ == ns) return child;
    }
    return nullptr;
}

CXMLElement* CXMLDocument::FindChild(const CXMLElement* element, std::string_view ns,
                                     std::string_view name) const {
    // Unknown strings become -1 here, so the index overload returns null without scanning.
    return FindChild(element, FindName(ns), FindName(name));
}

size_t CXMLDocument::FindChildren(const CXMLElement* element, std::string_view ns,
                                  std::string_view name, std::vector<CXMLElement*>& out) const {
    const int nsIndex = FindName(ns);
    const int nameIndex = FindName(name);
    if (element == nullptr || nsIndex < 0 || nameIndex < 0) return 0;
    size_t count = 0;
    for (CXMLNode* node = element->firstChild_; node != nullptr; node = node->next_) {
        if (!node->IsElement()) continue;
        CXMLElement* child = static_cast<CXMLElement*>(node);
        if (child->localName_ == nameIndex && child->namespace_ == nsIndex) {
            out.push_back(child);
            ++count;
        }
    }
    return count;
}

CXMLElement* CXMLDocument::FindChildWithAttribute(const CXMLElement* element, std::string_view ns,
                                                  std::string_view name,
                                                  std::string_view attributeName,
                                                  std::string_view value) const {
    const int nsIndex = FindName(ns);
    const int nameIndex = FindName(name);
    const int attributeIndex = FindName(attributeName);
    if (element == nullptr || nsIndex < 0 || nameIndex < 0 || attributeIndex < 0) return nullptr;
    for (CXMLNode* node = element->firstChild_; node != nullptr; node = node->next_) {
        if (!node->IsElement()) continue;
        CXMLElement* child = static_cast<CXMLElement*>(node);
        if (child->localName_ != nameIndex || child->namespace_ != nsIndex) continue;
        for (CXMLAttribute* attribute = child->firstAttribute_; attribute != nullptr;
             attribute = attribute->NextAttribute()) {
            // Attributes match by local name alone; their namespace is not compared.
            if (attribute->localName_ == attributeIndex) {
                if (attribute->ValueView() == value) return child;
                break;  // only the first attribute of that name counts
            }
        }
    }
    return nullptr;
}

CXMLAttribute* CXMLDocument::FindAttribute(const CXMLElement* element,
                                           std::string_view name) const {
    const int nameIndex = FindName(name);
    if (element == nullptr || nameIndex < 0) return nullptr;
    for (CXMLAttribute* attribute = element->firstAttribute_; attribute != nullptr;
         attribute = attribute->NextAttribute()) {
        // Matches by local name only, ignoring namespace and prefix.
        if (attribute->localName_ == nameIndex) return attribute;
    }
    return nullptr;
}

const char* CXMLDocument::TextOf(const CXMLElement* element) {
    const CXMLText* text = element != nullptr ? element->FirstText() : nullptr;
    return text != nullptr ? text->text_ : nullptr;
}

bool CXMLDocument::GetTextView(const CXMLElement* element, std::string_view& out) {
    const CXMLText* text = element != nullptr ? element->FirstText() : nullptr;
    if (text == nullptr) return false;
    out = text->View();
    return true;
}

bool CXMLDocument::GetText(const CXMLElement* element, std::string& out) const {
    std::string_view view;
    if (!GetTextView(element, view)) return false;
    // The text is copied into out, so it stays valid after the document is gone.
    out.assign(view);
    return true;
}

bool CXMLDocument::GetChildText(const CXMLElement* element, std::string_view ns,
                                std::string_view name, std::string& out) const {
    return GetText(FindChild(element, ns, name), out);
}

// --- Reading and writing ----------------------------------------------------

bool CXMLDocument::Parse(std::string_view text) {
    CXMLParser parser(*this);
    // Parse on the parser returns how many bytes it consumed. An embedded NUL or an early stop
    // leaves that short of text.size(), so this returns false but keeps the partial tree.
    return parser.Parse(text) == text.size();
}

bool CXMLDocument::Save(std::string& out, bool indent) const {
    CXMLWriter writer(*this, indent);
    return writer.Write(out);
}

}  // namespace kv
