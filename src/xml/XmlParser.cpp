/*
 * Builds a document tree in one forward pass over the bytes. Start tags create elements, and their
 * names go through InternName, a 256-slot cache in front of the document's name table. Attributes
 * are parsed in the same pass, and each xmlns declaration is pushed onto bindings_. scopes_
 * records the binding count at each open element, so close can drop that element's declarations
 * and move back to its parent. Namespaces are resolved once the start tag ends, and the first text
 * run is decoded into the arena.
 */
#include "xml/XmlParser.h"

#include <array>
#include <cstring>

#include "xml/XmlDocument.h"

namespace kv {

namespace {

// Bit flags, so one table entry can carry several classes.
enum : unsigned char { kNameByte = 1, kNameStart = 2, kSpace = 4 };

constexpr std::array<unsigned char, 256> MakeClassTable() {
    std::array<unsigned char, 256> table{};
    // Byte 0 and bytes 0x80 and above get no class, so a NUL or non-ASCII byte ends a name and is
    // not whitespace.
    for (int c = 1; c <= 0x20; ++c) table[c] = kSpace;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = kNameByte | kNameStart;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = kNameByte | kNameStart;
    for (int c = '0'; c <= '9'; ++c) table[c] = kNameByte;
    table['_'] = kNameByte | kNameStart;
    // The colon is a name byte so that ScanName can split prefix from local name.
    table[':'] = kNameByte | kNameStart;
    table['-'] = kNameByte;
    table['.'] = kNameByte;
    return table;
}

constexpr std::array<unsigned char, 256> kClass = MakeClassTable();

// The cast keeps bytes at or above 0x80 at indexes 128 to 255 instead of negative ones.
inline bool Is(char c, unsigned char what) {
    return (kClass[static_cast<unsigned char>(c)] & what) != 0;
}

// Position of the next '>' in [p, end), or of a NUL byte before it, or end.
inline const char* SkipToGreater(const char* p, const char* end) {
    while (p < end && *p != '>' && *p != '\0') ++p;
    return p;
}

// A name scanned from the input: bytes, split at the first colon, with the
// hash of each part computed on the way.
struct ScannedName {
    const char* prefix = nullptr;
    size_t prefixLength = 0;
    uint32_t prefixHash = 0;
    const char* local = nullptr;
    size_t localLength = 0;
    uint32_t localHash = 0;
};

// Hashes like CXMLHashMap::Hash but restarts at the first colon, so each part's hash equals Hash
// of that part alone: "a:b" gives prefixHash 97 and localHash 98. Later colons are part of the
// local name. Returns the first byte that is not a name byte.
inline const char* ScanName(const char* p, const char* end, ScannedName& name) {
    const char* start = p;
    uint32_t h = 0;
    const char* colon = nullptr;
    while (p < end && Is(*p, kNameByte)) {
        if (*p == ':' && colon == nullptr) {
            colon = p;
            name.prefixHash = h;
            h = 0;
        } else {
            h = h * 33 + static_cast<unsigned char>(*p);
        }
        ++p;
    }
    if (colon != nullptr) {
        name.prefix = start;
        name.prefixLength = static_cast<size_t>(colon - start);
        name.local = colon + 1;
    } else {
        // Without a colon the prefix is empty with hash 0, and the whole name is the local part.
        name.prefix = start;
        name.prefixLength = 0;
        name.prefixHash = 0;
        name.local = start;
    }
    name.localLength = static_cast<size_t>(p - name.local);
    name.localHash = h;
    return p;
}

// Writes the decoded form of [p, end) to out; returns the bytes written.
size_t DecodeEntities(const char* p, const char* end, char* out) {
    // Output is never longer than input, because every entity shrinks and other bytes copy one for
    // one, so the caller's raw+1 buffer is enough.
    char* const start = out;
    while (p < end) {
        const char c = *p;
        if (c != '&') {
            *out++ = c;
            ++p;
            continue;
        }
        const size_t left = static_cast<size_t>(end - p);
        // Checks the remaining length before memcmp, so an entity cut off at end is never read
        // past end.
        auto is = [&](const char* entity, size_t length) {
            return left >= length && std::memcmp(p, entity, length) == 0;
        };
        if (is("&amp;", 5)) {
            *out++ = '&';
            p += 5;
        } else if (is("&lt;", 4)) {
            *out++ = '<';
            p += 4;
        } else if (is("&gt;", 4)) {
            *out++ = '>';
            p += 4;
        } else if (is("&quot;", 6)) {
            *out++ = '"';
            p += 6;
        } else if (is("&apos;", 6)) {
            *out++ = '\'';
            p += 6;
        } else {
            *out++ = '&';
            ++p;
        }
    }
    return static_cast<size_t>(out - start);
}

}  // namespace

CXMLParser::CXMLParser(CXMLDocument& document) : document_(document) {}

int CXMLParser::InternName(const char* bytes, size_t length, uint32_t hash) {
    if (length == 0) return CXMLDocument::kEmptyName;
    // Multiplying by the constant and keeping the top 8 bits of the 32-bit product picks one of
    // the 256 slots.
    int& slot = nameCache_[(hash * 2654435761u) >> 24];
    if (slot > 0) {
        const CXMLString& name = document_.names_[static_cast<size_t>(slot)];
        // Different names can share a slot, so the bytes are compared before the cached index is
        // trusted.
        if (name.length == length && std::memcmp(name.data, bytes, length) == 0) return slot;
    }
    const int index = document_.Intern(bytes, length, hash);
    // Failures (-1) are never cached.
    if (index > 0) slot = index;
    return index;
}

int CXMLParser::LookupNamespace(int prefix) const {
    // Searches newest first, so an inner declaration shadows an outer one for the same prefix.
    for (size_t i = bindings_.size(); i-- > 0;) {
        if (bindings_[i].prefix == prefix) return bindings_[i].ns;
    }
    return 0;
}

void CXMLParser::ResolveNamespaces(CXMLElement* element) const {
    element->namespace_ = LookupNamespace(element->prefix_);
    for (CXMLAttribute* attribute = element->firstAttribute_; attribute != nullptr;
         attribute = attribute->NextAttribute()) {
        // Declaration attributes already had their namespace set while parsing and are left
        // untouched.
        const bool isDeclaration =
            attribute->prefix_ == CXMLDocument::kXmlnsPrefixName ||
            (attribute->prefix_ == 0 && attribute->localName_ == CXMLDocument::kXmlnsPrefixName);
        if (!isDeclaration) attribute->namespace_ = LookupNamespace(attribute->prefix_);
    }
}

const char* CXMLParser::DecodeText(const char* begin, const char* end, bool hasAmp,
                                   size_t& length) {
    const size_t raw = static_cast<size_t>(end - begin);
    // raw+1 bytes always fit the decoded text plus its NUL.
    char* out = static_cast<char*>(document_.allocator_.Allocate(raw + 1, 1));
    if (out == nullptr) return nullptr;
    if (hasAmp) {
        length = DecodeEntities(begin, end, out);
    } else {
        std::memcpy(out, begin, raw);
        length = raw;
    }
    out[length] = '\0';
    return out;
}

size_t CXMLParser::Parse(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;

    CXMLElement* const documentNode = &document_.documentNode_;
    CXMLElement* current = documentNode;
    bindings_.clear();
    scopes_.clear();
    // Base binding at index 0; close never removes it, because every scope mark is at least 1.
    bindings_.push_back(Binding{0, CXMLDocument::kXmlNamespaceName});

    // Must only run while current is an element opened here, since it pops scopes_.
    auto close = [&]() {
        bindings_.resize(scopes_.back());
        scopes_.pop_back();
        current = current->parent_;
    };

    while (p < end) {
        const char c = *p;
        if (c == '\0') break;
        if (c != '<') {
            ++p;
            continue;
        }
        // A tag needs p[1], so a lone '<' at the end finishes the parse.
        if (end - p < 2) {  // a lone '<' at the very end
            p = end;
            break;
        }
        const char next = p[1];
        if (next == '?' || next == '!' || next == '/') {
            const char* q = SkipToGreater(p + 2, end);
            // With no '>' before end or a NUL, parsing stops there, and the unfinished markup is
            // not counted as consumed.
            if (q == end || *q != '>') {
                p = q;
                break;
            }
            p = q + 1;
            // Extra end tags at document level are ignored rather than popping past the root.
            if (next == '/' && current != documentNode) close();
            continue;
        }
        // A '<' not followed by a name start, as in "a < b", is skipped like any other byte.
        if (!Is(next, kNameStart)) {
            ++p;
            continue;
        }

        // Start tag.
        ScannedName name;
        const char* q = ScanName(p + 1, end, name);
        const int prefix = InternName(name.prefix, name.prefixLength, name.prefixHash);
        const int local = InternName(name.local, name.localLength, name.localHash);
        // A negative index means the name table ran out of memory.
        CXMLElement* element = (prefix >= 0 && local >= 0) ? document_.CreateElement() : nullptr;
        if (element == nullptr) break;
        element->prefix_ = prefix;
        element->localName_ = local;
        // Linked before attributes are read, so the element stays in the tree even if parsing
        // stops inside its tag.
        CXMLDocument::LinkChild(current, element);
        scopes_.push_back(bindings_.size());
        current = element;
        p = q;

        // Attributes, up to '>' or "/>".
        bool tagEnded = false;
        bool selfClosed = false;
        bool outOfMemory = false;
        while (p < end && *p != '\0') {
            const char b = *p;
            if (b == '>') {
                ++p;
                tagEnded = true;
                break;
            }
            if (b == '/') {
                ++p;
                if (p < end && *p == '>') {
                    ++p;
                    tagEnded = selfClosed = true;
                    break;
                }
                continue;
            }
            // Covers whitespace between attributes and stray bytes such as a lone quote.
            if (!Is(b, kNameByte)) {  // whitespace or a stray byte
                ++p;
                continue;
            }

            ScannedName attributeName;
            p = ScanName(p, end, attributeName);
            while (p < end && Is(*p, kSpace)) ++p;
            // An attribute without '=' gets an empty value.
            const char* valueBegin = p;
            const char* valueEnd = p;
            bool valueHasAmp = false;
            if (p < end && *p == '=') {
                ++p;
                while (p < end && Is(*p, kSpace)) ++p;
                if (p < end && (*p == '"' || *p == '\'')) {
                    const char quote = *p++;
                    valueBegin = p;
                    // An unterminated quote runs to end or a NUL, so tagEnded stays false and
                    // parsing stops after this tag.
                    while (p < end && *p != quote && *p != '\0') {
                        valueHasAmp |= (*p == '&');
                        ++p;
                    }
                    valueEnd = p;
                    if (p < end && *p == quote) ++p;
                } else {
                    valueBegin = p;
                    while (p < end && *p != '\0' && *p != '/' && *p != '>' && !Is(*p, kSpace)) {
                        valueHasAmp |= (*p == '&');
                        ++p;
                    }
                    valueEnd = p;
                }
            }

            const int attributePrefix = InternName(attributeName.prefix, attributeName.prefixLength,
                                                   attributeName.prefixHash);
            const int attributeLocal =
                InternName(attributeName.local, attributeName.localLength, attributeName.localHash);
            CXMLAttribute* attribute = (attributePrefix >= 0 && attributeLocal >= 0)
                                           ? document_.CreateAttribute()
                                           : nullptr;
            size_t valueLength = 0;
            const char* value = attribute != nullptr
                                    ? DecodeText(valueBegin, valueEnd, valueHasAmp, valueLength)
                                    : nullptr;
            // Null here covers both a failed attribute creation and a failed value copy.
            if (value == nullptr) {
                outOfMemory = true;
                break;
            }
            attribute->prefix_ = attributePrefix;
            attribute->localName_ = attributeLocal;
            attribute->value_ = value;
            attribute->valueLength_ = valueLength;
            CXMLDocument::LinkAttribute(element, attribute);

            const bool bindsDefault =
                attributePrefix == 0 && attributeLocal == CXMLDocument::kXmlnsPrefixName;
            // For "xmlns:p" the bound prefix is the attribute's local name index.
            const bool bindsPrefix = attributePrefix == CXMLDocument::kXmlnsPrefixName;
            if (bindsDefault || bindsPrefix) {
                // The decoded URI is interned, so namespaces compare as name indexes.
                const int ns = document_.Intern(value, valueLength);
                if (ns < 0) {
                    outOfMemory = true;
                    break;
                }
                // Pushed above this element's scope mark, so close removes it. Because
                // ResolveNamespaces runs after the loop, the binding applies to the element
                // itself, even to attributes written before the declaration.
                bindings_.push_back(Binding{bindsDefault ? 0 : attributeLocal, ns});
                attribute->namespace_ = bindsDefault ? CXMLDocument::kXmlNamespaceName
                                                     : CXMLDocument::kXmlnsNamespaceName;
            }
        }
        ResolveNamespaces(element);
        // A truncated tag still gets its namespaces resolved, but the element stays open and
        // parsing ends.
        if (!tagEnded || outOfMemory) break;
        if (selfClosed) {
            close();
            continue;
        }

        // Content: the first run of text, unless the first non-whitespace
        // byte opens a tag.
        q = p;
        while (q < end && Is(*q, kSpace)) ++q;
        // Whitespace before a child tag or the end is dropped, and no text node is made.
        if (q == end || *q == '<' || *q == '\0') {
            p = q;
            continue;
        }
        bool hasAmp = false;
        // Text is decoded from p, not q, so leading whitespace is kept: "<a>  hi </a>" gives "  hi
        // ".
        while (q < end && *q != '<' && *q != '\0') {
            hasAmp |= (*q == '&');
            ++q;
        }
        CXMLText* textNode = document_.CreateText();
        size_t length = 0;
        const char* decoded = textNode != nullptr ? DecodeText(p, q, hasAmp, length) : nullptr;
        // On memory exhaustion the created text node is left unlinked and parsing stops.
        if (decoded == nullptr) break;
        textNode->text_ = decoded;
        textNode->length_ = length;
        CXMLDocument::LinkChild(current, textNode);
        // Parsing resumes at the '<'; text after a child element is later skipped byte by byte.
        p = q;
    }
    // Equals text.size() unless a NUL, truncation or memory exhaustion stopped the parse.
    return static_cast<size_t>(p - begin);
}

}  // namespace kv
