/*
 * Turns a document tree into XML text appended to a caller's string. Write emits the declaration,
 * then walks the tree without recursion from the document node's first child. On entering an
 * element it writes a start tag and steps down to the element's first child. When a node has no
 * next sibling, it climbs through Parent and writes the end tag of each element it finishes. Tag
 * names come from the document's name table, and AppendEscaped counts before it copies, so text
 * with nothing to escape is appended in one piece.
 */
#include "xml/XmlWriter.h"

#include "xml/XmlDocument.h"

namespace kv {

namespace {

// Length of `c` once escaped.
inline size_t EscapedLength(char c) {
    // These are the byte lengths of the entities AppendEscaped writes: &quot; and &apos; are 6,
    // &amp; is 5, and &lt; and &gt; are 4. AppendEscaped uses their sum both to reserve space and
    // to test whether any byte needs escaping.
    switch (c) {
        case '"':
        case '\'':
            return 6;
        case '&':
            return 5;
        case '<':
        case '>':
            return 4;
        default:
            return 1;
    }
}

}  // namespace

CXMLWriter::CXMLWriter(const CXMLDocument& document, bool indent)
    : document_(document), indent_(indent) {}

void CXMLWriter::AppendEscaped(std::string& out, std::string_view text) {
    // In the first pass, a sum equal to the input size means nothing needs escaping. "abc" sums to
    // 3 and is appended whole, while "a<b" sums to 6, so 6 bytes are reserved before the second
    // pass.
    size_t escaped = 0;
    for (char c : text) escaped += EscapedLength(c);
    if (escaped == text.size()) {
        out.append(text);
        return;
    }
    out.reserve(out.size() + escaped);
    for (char c : text) {
        switch (c) {
            case '"':
                out.append("&quot;");
                break;
            case '\'':
                out.append("&apos;");
                break;
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            default:
                out.push_back(c);
                break;
        }
    }
}

void CXMLWriter::LineBreak(std::string& out, size_t depth) const {
    // Depth 2 gives "\r\n\t\t"; depth 0 gives only CR LF.
    out.append("\r\n");
    out.append(depth, '\t');
}

void CXMLWriter::QualifiedName(std::string& out, int prefix, int localName) const {
    // Prefix 0 means no prefix, so only the local name is written; any other value gives
    // "prefix:local".
    if (prefix != 0) {
        out.append(document_.NameOf(prefix));
        out.push_back(':');
    }
    out.append(document_.NameOf(localName));
}

void CXMLWriter::StartTag(std::string& out, const CXMLElement& element) const {
    out.push_back('<');
    QualifiedName(out, element.Prefix(), element.LocalName());
    for (const CXMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
         attribute = attribute->NextAttribute()) {
        out.push_back(' ');
        QualifiedName(out, attribute->Prefix(), attribute->LocalName());
        out.append("=\"");
        AppendEscaped(out, attribute->ValueView());
        out.push_back('"');
    }
    // The start tag is closed with '>' even when the element has no children, because empty
    // elements get an explicit end tag.
    out.push_back('>');
}

void CXMLWriter::EndTag(std::string& out, const CXMLElement& element) const {
    out.append("</");
    QualifiedName(out, element.Prefix(), element.LocalName());
    out.push_back('>');
}

bool CXMLWriter::Write(std::string& out) {
    // This is checked before anything is appended, so a false result leaves out unchanged.
    if (document_.Root() == nullptr) return false;
    const CXMLElement* const top = document_.DocumentNode();

    out.append(kDeclaration);
    const CXMLNode* node = top->FirstChild();
    // Depth counts element levels below the document node, so top-level elements get no tabs.
    size_t depth = 0;  // depth of `node`
    while (node != nullptr) {
        if (const CXMLElement* element = node->AsElement()) {
            if (indent_) LineBreak(out, depth);
            StartTag(out, *element);
            // An element with children stays open; its end tag is written on the climb back, after
            // its last child.
            if (element->FirstChild() != nullptr) {
                node = element->FirstChild();
                ++depth;
                continue;
            }
            EndTag(out, *element);
        } else if (const CXMLText* text = node->AsText()) {
            // Text gets no line break, so an element holding only text stays on one line.
            AppendEscaped(out, text->View());
        }

        // Move on to the next sibling, closing every element whose children
        // are all written.
        while (node->Next() == nullptr) {
            const CXMLElement* parent = node->Parent();
            // Climbing up to the document node means every element is closed, so the walk ends
            // with no trailing line break.
            if (parent == top || parent == nullptr) return true;
            --depth;
            // The end tag gets its own indented line only when the last child is an element; after
            // text it follows directly, as in <a>x</a>.
            if (indent_ && parent->LastChild()->IsElement()) LineBreak(out, depth);
            EndTag(out, *parent);
            // The closed parent becomes the current node, so the loop next takes its sibling or
            // climbs further.
            node = parent;
        }
        node = node->Next();
    }
    return true;
}

}  // namespace kv
