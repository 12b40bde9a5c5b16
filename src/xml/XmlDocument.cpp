#include "xml/XmlDocument.h"

#include <new>

#include "xml/XmlParser.h"
#include "xml/XmlWriter.h"

namespace kv {

namespace {

constexpr size_t kInitialNameCapacity = 64;

}  // namespace

template <typename T>
T* CXMLDocument::NewNode() {
    void* memory = m_allocator.Allocate(sizeof(T), alignof(T));
    return memory != nullptr ? new (memory) T(this) : nullptr;
}

CXMLDocument::CXMLDocument() : m_documentNode(this) {
    m_names.reserve(kInitialNameCapacity);
    // Index 0 is the empty string; it is stored without going through the
    // map so that every empty lookup short-cuts to 0.
    m_names.push_back(CXMLString{});
    m_nameMap.Insert(CXMLString{}, 0, 0);
    Intern(kXmlNamespace);
    Intern(kXmlnsName);
    Intern(kXmlnsNamespace);
}

// --- Name table -------------------------------------------------------------

int CXMLDocument::Intern(std::string_view text) {
    return Intern(text.data(), text.size());
}

int CXMLDocument::Intern(const char* bytes, size_t length) {
    if (bytes == nullptr || length == 0) return kEmptyName;
    return Intern(bytes, length, CXMLHashMap::Hash(bytes, length));
}

int CXMLDocument::Intern(const char* bytes, size_t length, uint32_t hash) {
    if (length == 0) return kEmptyName;
    if (length > UINT32_MAX) return -1;
    const CXMLString key{bytes, static_cast<uint32_t>(length)};
    const int found = m_nameMap.Find(key, hash);
    if (found >= 0) return found;

    const char* copy = m_allocator.CopyString(bytes, length);
    if (copy == nullptr) return -1;
    if (m_names.size() == m_names.capacity()) m_names.reserve(m_names.size() * 2 + 1);
    const int index = static_cast<int>(m_names.size());
    const CXMLString stored{copy, key.length};
    m_names.push_back(stored);
    m_nameMap.Insert(stored, hash, index);
    return index;
}

int CXMLDocument::FindName(std::string_view text) const {
    if (text.empty()) return kEmptyName;
    if (text.size() > UINT32_MAX) return -1;
    return m_nameMap.Find(CXMLString{text.data(), static_cast<uint32_t>(text.size())});
}

std::string_view CXMLDocument::NameOf(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_names.size()) return {};
    return m_names[static_cast<size_t>(index)].View();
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
    if (!text.empty()) {
        char* copy = m_allocator.CopyString(text.data(), text.size());
        if (copy == nullptr) return nullptr;
        node->m_text = copy;
        node->m_length = text.size();
    }
    return node;
}

bool CXMLDocument::SetValue(CXMLAttribute* attribute, std::string_view value) {
    if (attribute == nullptr) return false;
    if (value.empty()) {
        attribute->m_value = "";
        attribute->m_valueLength = 0;
        return true;
    }
    char* copy = m_allocator.CopyString(value.data(), value.size());
    if (copy == nullptr) return false;
    attribute->m_value = copy;
    attribute->m_valueLength = value.size();
    return true;
}

void CXMLDocument::LinkChild(CXMLElement* parent, CXMLNode* node) {
    node->m_parent = parent;
    node->m_next = nullptr;
    CXMLNode* first = parent->m_firstChild;
    if (first == nullptr) {
        parent->m_firstChild = node;
        node->m_prev = node;
    } else {
        CXMLNode* last = first->m_prev;
        last->m_next = node;
        node->m_prev = last;
        first->m_prev = node;
    }
}

void CXMLDocument::LinkAttribute(CXMLElement* element, CXMLAttribute* attribute) {
    attribute->m_parent = element;
    attribute->m_next = nullptr;
    CXMLAttribute* first = element->m_firstAttribute;
    if (first == nullptr) {
        element->m_firstAttribute = attribute;
        attribute->m_prev = attribute;
    } else {
        CXMLNode* last = first->m_prev;
        last->m_next = attribute;
        attribute->m_prev = last;
        first->m_prev = attribute;
    }
}

bool CXMLDocument::AppendChild(CXMLElement* element, CXMLNode* node) {
    if (element == nullptr || node == nullptr || node->IsAttribute()) return false;
    if (element->m_document != this || node->m_document != this) return false;
    if (node->m_parent != nullptr || node == &m_documentNode) return false;
    // An unattached element may head a subtree that contains `element`.
    for (const CXMLElement* ancestor = element; ancestor != nullptr;
         ancestor = ancestor->m_parent) {
        if (ancestor == node) return false;
    }
    LinkChild(element, node);
    return true;
}

bool CXMLDocument::AppendAttribute(CXMLElement* element, CXMLAttribute* attribute) {
    if (element == nullptr || attribute == nullptr) return false;
    if (element->m_document != this || attribute->m_document != this) return false;
    if (attribute->m_parent != nullptr) return false;
    LinkAttribute(element, attribute);
    return true;
}

CXMLElement* CXMLDocument::NewElement(std::string_view ns, std::string_view prefix,
                                      std::string_view name) {
    const int nsIndex = Intern(ns);
    const int prefixIndex = Intern(prefix);
    const int nameIndex = Intern(name);
    if (nsIndex < 0 || prefixIndex < 0 || nameIndex < 0) return nullptr;
    CXMLElement* element = CreateElement();
    if (element != nullptr) element->SetNames(prefixIndex, nsIndex, nameIndex);
    return element;
}

CXMLElement* CXMLDocument::AddElement(CXMLElement* parent, std::string_view ns,
                                      std::string_view prefix, std::string_view name) {
    CXMLElement* element = NewElement(ns, prefix, name);
    if (element != nullptr && parent != nullptr) AppendChild(parent, element);
    return element;
}

CXMLElement* CXMLDocument::AddTextElement(CXMLElement* parent, std::string_view ns,
                                          std::string_view prefix, std::string_view name,
                                          std::string_view value) {
    CXMLElement* element = NewElement(ns, prefix, name);
    if (element == nullptr) return nullptr;
    CXMLText* text = CreateText(value);
    if (text == nullptr) return nullptr;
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
    if (attribute == nullptr || !SetValue(attribute, value)) return nullptr;
    attribute->SetNames(prefixIndex, nsIndex, nameIndex);
    if (element != nullptr) AppendAttribute(element, attribute);
    return attribute;
}

void CXMLDocument::SetRoot(CXMLElement* element) {
    AppendChild(&m_documentNode, element);
}

CXMLElement* CXMLDocument::Root() const {
    CXMLNode* first = m_documentNode.m_firstChild;
    return first != nullptr ? first->AsElement() : nullptr;
}

// --- Queries ----------------------------------------------------------------

CXMLElement* CXMLDocument::FindChild(const CXMLElement* element, int ns, int name) {
    if (element == nullptr || ns < 0 || name < 0) return nullptr;
    for (CXMLNode* node = element->m_firstChild; node != nullptr; node = node->m_next) {
        if (!node->IsElement()) continue;
        CXMLElement* child = static_cast<CXMLElement*>(node);
        if (child->m_localName == name && child->m_namespace == ns) return child;
    }
    return nullptr;
}

CXMLElement* CXMLDocument::FindChild(const CXMLElement* element, std::string_view ns,
                                     std::string_view name) const {
    return FindChild(element, FindName(ns), FindName(name));
}

size_t CXMLDocument::FindChildren(const CXMLElement* element, std::string_view ns,
                                  std::string_view name, std::vector<CXMLElement*>& out) const {
    const int nsIndex = FindName(ns);
    const int nameIndex = FindName(name);
    if (element == nullptr || nsIndex < 0 || nameIndex < 0) return 0;
    size_t count = 0;
    for (CXMLNode* node = element->m_firstChild; node != nullptr; node = node->m_next) {
        if (!node->IsElement()) continue;
        CXMLElement* child = static_cast<CXMLElement*>(node);
        if (child->m_localName == nameIndex && child->m_namespace == nsIndex) {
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
    for (CXMLNode* node = element->m_firstChild; node != nullptr; node = node->m_next) {
        if (!node->IsElement()) continue;
        CXMLElement* child = static_cast<CXMLElement*>(node);
        if (child->m_localName != nameIndex || child->m_namespace != nsIndex) continue;
        for (CXMLAttribute* attribute = child->m_firstAttribute; attribute != nullptr;
             attribute = attribute->NextAttribute()) {
            if (attribute->m_localName == attributeIndex) {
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
    for (CXMLAttribute* attribute = element->m_firstAttribute; attribute != nullptr;
         attribute = attribute->NextAttribute()) {
        if (attribute->m_localName == nameIndex) return attribute;
    }
    return nullptr;
}

const char* CXMLDocument::TextOf(const CXMLElement* element) {
    const CXMLText* text = element != nullptr ? element->FirstText() : nullptr;
    return text != nullptr ? text->m_text : nullptr;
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
    return parser.Parse(text) == text.size();
}

bool CXMLDocument::Save(std::string& out, bool indent) const {
    CXMLWriter writer(*this, indent);
    return writer.Write(out);
}

}  // namespace kv
