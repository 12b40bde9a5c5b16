// Writer output, compared byte for byte: the indented layout of the data
// files (CR LF and TABs), escaping, and the compact form.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "xml/XmlDocument.h"
#include "xml/XmlWriter.h"

namespace kv {
namespace {

// The namespace URI of unprefixed names, passed to the lookups when reading documents back.
constexpr std::string_view kXml = CXMLDocument::kXmlNamespace;
// Every Save output starts with this declaration, so expected strings are written as what follows
// it.
const std::string kDecl(CXMLWriter::kDeclaration);

std::string ReadFixture(const char* name) {
    // KV_XML_TEST_DATA_DIR comes from the build. Binary mode keeps the CR LF bytes the fixture is
    // compared with.
    std::ifstream in(std::string(KV_XML_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    // If the file cannot be opened this returns an empty string, which the callers' checks then
    // reject.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The document held by data/queue_indented.xml.
void BuildQueue(CXMLDocument& doc) {
    CXMLElement* queue = doc.AddElement(nullptr, "", "", "queue");
    doc.SetRoot(queue);
    doc.AddAttribute(queue, "", "", "version", "2");
    // Holds all five special characters, so the fixture checks escaping inside attribute values.
    doc.AddAttribute(queue, "", "", "note", "a&b<c>\"d\"'e'");

    CXMLElement* status = doc.AddElement(queue, "", "", "status");
    doc.AddTextElement(status, "", "", "files", "3");
    doc.AddTextElement(status, "", "", "last_error", "<bad> & \"quoted\" 'single'");

    CXMLElement* items = doc.AddElement(queue, "", "", "items");
    CXMLElement* item = doc.AddElement(items, "", "", "item");
    doc.AddTextElement(item, "", "", "id", "1");
    doc.AddTextElement(item, "", "", "source", "/home/jürgen/Фото/日本.jpg");
    doc.AddTextElement(item, "", "", "state", "NEW");
    doc.AddTextElement(item, "", "", "operation", "COPY");
    // Control bytes and a TAB are written unchanged, since only five characters are escaped.
    doc.AddTextElement(item, "", "", "target", "/media/O'Brien/ctl\x01\x1f\x7f|tab\there");
    item = doc.AddElement(items, "", "", "item");
    doc.AddTextElement(item, "", "", "id", "2");
    doc.AddTextElement(item, "", "", "source", "  spaced  ");
    doc.AddTextElement(item, "", "", "state", "DONE");
    // An element without children and one with empty text; on reading back, GetChildText returns
    // false for both.
    doc.AddElement(item, "", "", "empty");
    doc.AddTextElement(item, "", "", "blank", "");

    // Mixed content: text before a child element, and text as last child.
    CXMLElement* meta = doc.AddElement(queue, "urn:kestrovane", "kv", "meta");
    // The declaration is added as an ordinary attribute with prefix xmlns, so the saved file binds
    // the prefix and parsing it resolves meta's namespace.
    doc.AddAttribute(meta, "", "xmlns", "kv", "urn:kestrovane");
    // Text placed before a child element, which the parser keeps on reading back.
    doc.AppendChild(meta, doc.CreateText("mixed"));
    doc.AddTextElement(meta, "urn:kestrovane", "kv", "note", "x");
    CXMLElement* tail = doc.AddElement(queue, "", "", "tail");
    doc.AddElement(tail, "", "", "x");
    // Text after a child element, which the parser drops on reading back.
    doc.AppendChild(tail, doc.CreateText("after"));
}

TEST(XmlWriterTest, IndentedOutputMatchesFixture) {
    const std::string expected = ReadFixture("queue_indented.xml");
    ASSERT_FALSE(expected.empty());
    CXMLDocument doc;
    BuildQueue(doc);
    // Save appends, so the prefix must still lead the output.
    std::string out = "prefix:";  // Save appends
    ASSERT_TRUE(doc.Save(out));
    EXPECT_EQ(out, "prefix:" + expected);
}

TEST(XmlWriterTest, FixtureReadsBack) {
    CXMLDocument doc;
    ASSERT_TRUE(doc.Parse(ReadFixture("queue_indented.xml")));
    const CXMLElement* queue = doc.Root();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(doc.FindAttribute(queue, "note")->ValueView(), "a&b<c>\"d\"'e'");

    std::string text;
    const CXMLElement* status = doc.FindChild(queue, kXml, "status");
    EXPECT_TRUE(doc.GetChildText(status, kXml, "last_error", text));
    EXPECT_EQ(text, "<bad> & \"quoted\" 'single'");

    std::vector<CXMLElement*> items;
    // FindChildren fills the vector and returns how many children matched.
    ASSERT_EQ(doc.FindChildren(doc.FindChild(queue, kXml, "items"), kXml, "item", items), 2u);
    EXPECT_TRUE(doc.GetChildText(items[0], kXml, "source", text));
    EXPECT_EQ(text, "/home/jürgen/Фото/日本.jpg");
    EXPECT_TRUE(doc.GetChildText(items[0], kXml, "target", text));
    EXPECT_EQ(text, "/media/O'Brien/ctl\x01\x1f\x7f|tab\there");
    EXPECT_TRUE(doc.GetChildText(items[1], kXml, "source", text));
    EXPECT_EQ(text, "  spaced  ");
    EXPECT_FALSE(doc.GetChildText(items[1], kXml, "empty", text));
    EXPECT_FALSE(doc.GetChildText(items[1], kXml, "blank", text));

    // Text before a child keeps the indentation that follows it; text after
    // a child is lost.
    const CXMLElement* meta = doc.FindChild(queue, "urn:kestrovane", "meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(doc.GetText(meta, text));
    // The indentation written before the child element becomes part of the text read back.
    EXPECT_EQ(text, "mixed\r\n\t\t");
    EXPECT_TRUE(doc.GetChildText(meta, "urn:kestrovane", "note", text));
    EXPECT_EQ(text, "x");
    const CXMLElement* tail = doc.FindChild(queue, kXml, "tail");
    ASSERT_NE(tail, nullptr);
    // LastChild being the first element shows that "after" was not read back.
    EXPECT_EQ(tail->LastChild(), tail->FirstChildElement());
}

struct WriteCase {
    const char* name;
    const char* input;  // parsed, then saved
    bool indent;
    std::string expected;  // after the declaration
};

// Failing cases are reported by name.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteLayoutTest : public ::testing::TestWithParam<WriteCase> {};

// Parses the input, saves it, and compares every byte after the declaration.
TEST_P(WriteLayoutTest, WritesExpectedBytes) {
    const WriteCase& c = GetParam();
    CXMLDocument doc;
    ASSERT_TRUE(doc.Parse(c.input));
    std::string out;
    ASSERT_TRUE(doc.Save(out, c.indent));
    EXPECT_EQ(out, kDecl + c.expected);
}

// With indenting, every element, the first included, starts on a new line after CR LF and one TAB
// per depth. Elements are never self-closing, and attribute values are always double-quoted.
// Compact output has no line breaks at all. A numeric reference kept by the parser has its
// ampersand escaped on save, so "&#65;" turns into "&amp;#65;".
const WriteCase kWriteCases[] = {
    {"RootWithOneChild", "<r><c/></r>", true, "\r\n<r>\r\n\t<c></c>\r\n</r>"},
    {"EmptyRootHasNoSelfClosingTag", "<r/>", true, "\r\n<r></r>"},
    {"ValueElementIsOneLine", "<r><state>NEW</state></r>", true,
     "\r\n<r>\r\n\t<state>NEW</state>\r\n</r>"},
    {"OneTabPerLevel", "<a><b><c><d>v</d></c></b></a>", true,
     "\r\n<a>\r\n\t<b>\r\n\t\t<c>\r\n\t\t\t<d>v</d>\r\n\t\t</c>\r\n\t</b>\r\n</a>"},
    {"CompactHasNoLineBreaks", "<a x='1'><b><c>v</c></b><d/></a>", false,
     "<a x=\"1\"><b><c>v</c></b><d></d></a>"},
    {"AttributesEscapedAndDoubleQuoted", "<a p:x=\"&lt;&amp;&gt;\" y='&quot;&apos;'/>", true,
     "\r\n<a p:x=\"&lt;&amp;&gt;\" y=\"&quot;&apos;\"></a>"},
    {"ApostropheInText", "<a>it&apos;s</a>", true, "\r\n<a>it&apos;s</a>"},
    {"NumericReferenceAmpersandEscaped", "<a>&#65;</a>", true, "\r\n<a>&amp;#65;</a>"},
    {"TopLevelSiblingsAtDepthZero", "<a/><b>1</b>", true, "\r\n<a></a>\r\n<b>1</b>"},
};

INSTANTIATE_TEST_SUITE_P(Layout, WriteLayoutTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds the expected result by hand: only the five characters are replaced, and control bytes and
// bytes from 0x80 up pass unchanged.
TEST(XmlWriterTest, EscapesOnlyTheFiveCharacters) {
    std::string all;
    // Every byte value from 1 to 255.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string expected;
    for (char c : all) {
        switch (c) {
            case '"':
                expected += "&quot;";
                break;
            case '&':
                expected += "&amp;";
                break;
            case '\'':
                expected += "&apos;";
                break;
            case '<':
                expected += "&lt;";
                break;
            case '>':
                expected += "&gt;";
                break;
            default:
                expected.push_back(c);
        }
    }
    // Starts with "x" to show that AppendEscaped appends rather than replaces.
    std::string out = "x";
    CXMLWriter::AppendEscaped(out, all);
    EXPECT_EQ(out, "x" + expected);
}

}  // namespace
}  // namespace kv
