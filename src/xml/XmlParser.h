// CXMLParser: a forgiving single-pass parser that builds a CXMLDocument's tree
// from UTF-8 text. It is written for the program's own data files and keeps
// the rules that those files rely on:
//  - Bytes outside tags are skipped, which drops a byte-order mark,
//    indentation and any text that follows a child element.
//  - "<?...>" and "<!...>" are skipped up to the next '>' (declarations,
//    processing instructions, comments, DOCTYPE and CDATA are dropped; a
//    comment that contains '>' ends there).
//  - An end tag closes the current element whatever its name.
//  - Names are ASCII letters, digits, '-', '.', ':' and '_'; a colon splits
//    prefix and local name. Attribute values may be double-quoted,
//    single-quoted or unquoted (up to whitespace, '/' or '>').
//  - Only the first run of text of an element is kept, and only when the
//    first non-whitespace byte after the start tag does not open a tag; it
//    keeps its leading and trailing whitespace.
//  - Only the five predefined entities are decoded; numeric character
//    references and other '&' sequences stay as written.
//  - Namespaces: the empty prefix starts bound to the XML namespace URI;
//    xmlns and xmlns:p attributes rebind prefixes for the element and its
//    descendants. An element's and its attributes' namespaces are resolved
//    when its start tag ends; unbound prefixes give namespace index 0.
// It never reports an error: malformed or truncated text yields the tree
// built so far. Work is one pass over the bytes with no allocation per byte;
// nodes, names and texts go to the document's arena.
//
// Thread safety: a parser is a short-lived object for one call on one
// document; it needs exclusive access to that document.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv {

class CXMLDocument;
class CXMLElement;
class CXMLText;

class CXMLParser {
  public:
    explicit CXMLParser(CXMLDocument& document);
    CXMLParser(const CXMLParser&) = delete;
    CXMLParser& operator=(const CXMLParser&) = delete;

    // Parses `text` into the document, appending under its document node.
    // Never reads past text.size(); stops early at a NUL byte or when memory
    // is exhausted. Returns the number of bytes consumed.
    size_t Parse(std::string_view text);

  private:
    struct Binding {
        int prefix;
        int ns;
    };

    // Name index of the bytes, through a small cache of recently seen names
    // in front of the document's name table; -1 when memory is exhausted.
    int InternName(const char* bytes, size_t length, uint32_t hash);
    int LookupNamespace(int prefix) const;
    void ResolveNamespaces(CXMLElement* element) const;
    // Copies [begin, end) into the arena, decoding entities when `hasAmp`.
    const char* DecodeText(const char* begin, const char* end, bool hasAmp, size_t& length);

    CXMLDocument& document_;
    // Namespace scopes: bindings live in one vector, most recent last; each
    // open element remembers how many bindings existed when it started.
    std::vector<Binding> bindings_;
    std::vector<size_t> scopes_;
    // Direct-mapped by hash; 0 marks an empty slot (the empty name never
    // goes through the cache).
    static constexpr size_t kNameCacheSize = 256;
    std::array<int, kNameCacheSize> nameCache_{};
};

}  // namespace kv
