// CXMLWriter: serialises a CXMLDocument as UTF-8 text in the layout of the
// program's data files:
//  - the declaration <?xml version="1.0" encoding="UTF-8"?> with no line
//    break of its own and no byte-order mark;
//  - when indenting, CR LF plus one TAB per depth level before every start
//    tag, and before an end tag whose element's last child is an element;
//  - text written inline, so a value element is one line;
//  - no self-closing tags: an empty element is a start tag and an end tag;
//  - '"', '&', '\'', '<' and '>' escaped as &quot; &amp; &apos; &lt; &gt; in
//    text and attribute values; every other byte (UTF-8 sequences, control
//    characters) written unchanged;
//  - no line break after the last end tag.
// The tree is walked without recursion, so depth is not limited by the stack.
//
// Thread safety: a writer is a short-lived object for one call; it only reads
// the document, so several may write the same unchanging document at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

class CXMLDocument;
class CXMLElement;

class CXMLWriter {
  public:
    static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

    CXMLWriter(const CXMLDocument& document, bool indent);
    CXMLWriter(const CXMLWriter&) = delete;
    CXMLWriter& operator=(const CXMLWriter&) = delete;

    // Appends the document to `out`. Returns false, leaving `out` alone, when
    // the document has no root element.
    bool Write(std::string& out);

    // Appends `text` to `out` with the five special characters escaped.
    static void AppendEscaped(std::string& out, std::string_view text);

  private:
    void LineBreak(std::string& out, size_t depth) const;
    void StartTag(std::string& out, const CXMLElement& element) const;
    void EndTag(std::string& out, const CXMLElement& element) const;
    void QualifiedName(std::string& out, int prefix, int localName) const;

    const CXMLDocument& document_;
    bool indent_;
};

}  // namespace kv
