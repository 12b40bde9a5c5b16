// Document behaviour: the name table, building and linking nodes, lookups,
// text access and save/parse round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XmlTestDump.h"
#include "xml/XmlDocument.h"

namespace kv {
namespace {

// Every lookup in this file passes this string as the namespace, including lookups for parsed
// elements that declare no namespace at all.
constexpr std::string_view kXml = CXMLDocument::kXmlNamespace;

// Indexes 0 to 3 are fixed at construction. Interning any of those names returns its fixed index
// without growing the table, a null pointer with length 0 interns as the empty name, and an index
// below 0 or past the end reads as "".
TEST(XmlNameTableTest, StartsWithTheFourFixedNames) {
    CXMLDocument doc;
    ASSERT_EQ(doc.NameCount(), 4u);
    EXPECT_EQ(doc.NameOf(0), "");
    EXPECT_EQ(doc.NameOf(1), "http://www.w3.org/XML/1998/namespace");
    EXPECT_EQ(doc.NameOf(2), "xmlns");
    EXPECT_EQ(doc.NameOf(3), "http://www.w3.org/2000/xmlns/");
    EXPECT_EQ(doc.Intern(""), 0);
    EXPECT_EQ(doc.Intern(nullptr, 0), 0);
    EXPECT_EQ(doc.Intern(kXml), 1);
    EXPECT_EQ(doc.Intern("xmlns"), 2);
    EXPECT_EQ(doc.Intern("http://www.w3.org/2000/xmlns/"), 3);
    EXPECT_EQ(doc.NameCount(), 4u);
    EXPECT_EQ(doc.NameOf(-1), "");
    EXPECT_EQ(doc.NameOf(4), "");
}

// The first new name gets index 4. Names compare as whole byte strings, length included, so a
// longer name, another case or an embedded NUL each make a new entry.
TEST(XmlNameTableTest, InternReturnsExistingIndexAndComparesBytes) {
    CXMLDocument doc;
    const int item = doc.Intern("item");
    EXPECT_EQ(item, 4);
    EXPECT_EQ(doc.Intern(std::string("item")), item);
    EXPECT_EQ(doc.FindName("item"), item);
    // Prefixes, case and embedded NUL bytes make different names.
    const int items = doc.Intern("items");
    const int upper = doc.Intern("Item");
    const int withNul = doc.Intern(std::string_view("item\0x", 6));
    EXPECT_NE(items, item);
    EXPECT_NE(upper, item);
    EXPECT_NE(withNul, item);
    EXPECT_EQ(doc.NameOf(withNul), std::string_view("item\0x", 6));
    // Looking up an unknown name does not add it.
    EXPECT_EQ(doc.FindName("never"), -1);
    // The 4 fixed names plus item, items, Item and the NUL variant make 8, so FindName added
    // nothing.
    EXPECT_EQ(doc.NameCount(), 8u);
    // The interned text is a copy.
    std::string source = "temporary";
    const int copied = doc.Intern(source);
    source.assign("XXXXXXXXX");
    EXPECT_EQ(doc.NameOf(copied), "temporary");
}

// 20000 names make the table grow many times. Every name keeps its index i+4 and its text, and the
// fixed names keep theirs.
TEST(XmlNameTableTest, KeepsEveryNameThroughGrowth) {
    CXMLDocument doc;
    constexpr int kNames = 20000;
    for (int i = 0; i < kNames; ++i) {
        ASSERT_EQ(doc.Intern("name_" + std::to_string(i)), i + 4);
    }
    EXPECT_EQ(doc.NameCount(), static_cast<size_t>(kNames + 4));
    for (int i = 0; i < kNames; ++i) {
        const std::string name = "name_" + std::to_string(i);
        ASSERT_EQ(doc.Intern(name), i + 4);
        ASSERT_EQ(doc.NameOf(i + 4), name);
    }
    EXPECT_EQ(doc.Intern("xmlns"), 2);
}

TEST(XmlDocumentTest, SiblingLinksAndAppendRules) {
    CXMLDocument doc;
    // An element added with a null parent stays unattached and is not the root. SetRoot makes it
    // the root and also makes the document node its parent.
    CXMLElement* root = doc.AddElement(nullptr, "", "", "root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Parent(), nullptr);
    EXPECT_EQ(doc.Root(), nullptr);
    doc.SetRoot(root);
    EXPECT_EQ(doc.Root(), root);
    EXPECT_EQ(root->Parent(), doc.DocumentNode());

    CXMLElement* a = doc.AddElement(root, "", "", "a");
    CXMLText* text = doc.CreateText("t");
    ASSERT_TRUE(doc.AppendChild(root, text));
    CXMLElement* b = doc.AddElement(root, "", "", "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    // Children are linked both ways in insertion order, with elements and text mixed. NextElement
    // skips over the text node to reach b.
    EXPECT_EQ(root->FirstChild(), a);
    EXPECT_EQ(root->LastChild(), b);
    EXPECT_EQ(a->Next(), text);
    EXPECT_EQ(text->Next(), b);
    EXPECT_EQ(b->Next(), nullptr);
    EXPECT_EQ(a->Previous(), nullptr);
    EXPECT_EQ(text->Previous(), a);
    EXPECT_EQ(b->Previous(), text);
    EXPECT_EQ(a->NextElement(), b);
    EXPECT_EQ(text->Parent(), root);

    // Rejected appends leave the tree unchanged.
    CXMLDocument other;
    CXMLElement* foreign = other.CreateElement();
    EXPECT_FALSE(doc.AppendChild(root, nullptr));
    EXPECT_FALSE(doc.AppendChild(nullptr, doc.CreateElement()));
    EXPECT_FALSE(doc.AppendChild(root, foreign));
    EXPECT_FALSE(doc.AppendChild(b, a));                         // already attached
    EXPECT_FALSE(doc.AppendChild(root, doc.CreateAttribute()));  // attributes are not children
    CXMLElement* loose = doc.CreateElement();
    CXMLElement* inner = doc.AddElement(loose, "", "", "inner");
    EXPECT_FALSE(doc.AppendChild(inner, loose));  // would be its own ancestor
    EXPECT_FALSE(doc.AppendChild(loose, loose));
    EXPECT_FALSE(doc.AppendChild(root, doc.DocumentNode()));
    // Each rejected append above changed nothing: root still ends with b, and inner has no
    // children.
    EXPECT_EQ(root->LastChild(), b);
    EXPECT_EQ(inner->FirstChild(), nullptr);

    // Attributes sit in their own list, separate from the children. Appending one that is already
    // attached fails.
    CXMLAttribute* x = doc.AddAttribute(root, "", "", "x", "1");
    CXMLAttribute* y = doc.AddAttribute(root, "", "", "y", "2");
    EXPECT_EQ(root->FirstAttribute(), x);
    EXPECT_EQ(x->NextAttribute(), y);
    EXPECT_EQ(y->Previous(), x);
    EXPECT_EQ(x->Previous(), nullptr);
    EXPECT_FALSE(doc.AppendAttribute(root, y));
    EXPECT_FALSE(doc.AppendAttribute(root, nullptr));
}

TEST(XmlDocumentTest, AddElementSetsNameIndexes) {
    CXMLDocument doc;
    // Each name part is interned and stored as an index, and an empty namespace or prefix is
    // stored as index 0.
    CXMLElement* e = doc.AddElement(nullptr, "urn:n", "p", "local");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(doc.NameOf(e->Namespace()), "urn:n");
    EXPECT_EQ(doc.NameOf(e->Prefix()), "p");
    EXPECT_EQ(doc.NameOf(e->LocalName()), "local");
    CXMLElement* plain = doc.AddElement(nullptr, "", "", "plain");
    EXPECT_EQ(plain->Namespace(), 0);
    EXPECT_EQ(plain->Prefix(), 0);
}

class XmlLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The input holds the hard cases: a non-job element between the jobs, attributes in either
        // order, an empty name before a filled one, a job with id given twice, and a name whose
        // first child is an element. Parse must accept all of them.
        ASSERT_TRUE(
            doc.Parse("<jobs>"
                      "<job id=\"1\" kind=\"copy\"><name>first</name></job>"
                      "<other/>"
                      "<job kind=\"move\" id=\"2\"><name></name><name>second</name></job>"
                      "<job id=\"3\" id=\"4\"><name><b/>lost</name></job>"
                      "</jobs>"));
        root = doc.Root();
        ASSERT_NE(root, nullptr);
    }
    CXMLDocument doc;
    CXMLElement* root = nullptr;
};

TEST_F(XmlLookupTest, FindChildAndChildrenInDocumentOrder) {
    std::vector<CXMLElement*> jobs{nullptr};  // FindChildren appends
    // Three jobs are appended after the null that was already there, so they sit at indexes 1 to
    // 3, in document order.
    EXPECT_EQ(doc.FindChildren(root, kXml, "job", jobs), 3u);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(doc.FindChild(root, kXml, "job"), jobs[1]);
    EXPECT_EQ(doc.FindAttribute(jobs[2], "id")->ValueView(), "2");
    EXPECT_EQ(doc.FindAttribute(jobs[3], "id")->ValueView(), "3");  // first of that name
    EXPECT_EQ(doc.FindAttribute(jobs[1], "missing"), nullptr);

    // Index-based lookup agrees with the string one.
    EXPECT_EQ(CXMLDocument::FindChild(root, CXMLDocument::kXmlNamespaceName, doc.FindName("other")),
              jobs[1]->NextElement());

    std::vector<CXMLElement*> none;
    EXPECT_EQ(doc.FindChildren(root, kXml, "absent", none), 0u);
    EXPECT_EQ(doc.FindChildren(nullptr, kXml, "job", none), 0u);
    // Nothing is appended when no child matches or when the parent is null.
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(doc.FindChild(nullptr, kXml, "job"), nullptr);
}

TEST_F(XmlLookupTest, FindChildWithAttributeMatchesExactValue) {
    std::vector<CXMLElement*> jobs;
    doc.FindChildren(root, kXml, "job", jobs);
    // Values match exactly, with no case folding or trimming. The job with a repeated id matches
    // only on its first value, 3, and an attribute name nobody uses matches nothing.
    EXPECT_EQ(doc.FindChildWithAttribute(root, kXml, "job", "id", "2"), jobs[1]);
    EXPECT_EQ(doc.FindChildWithAttribute(root, kXml, "job", "kind", "copy"), jobs[0]);
    EXPECT_EQ(doc.FindChildWithAttribute(root, kXml, "job", "id", "3"), jobs[2]);
    EXPECT_EQ(doc.FindChildWithAttribute(root, kXml, "job", "id", "4"), nullptr);
    EXPECT_EQ(doc.FindChildWithAttribute(root, kXml, "job", "kind", "COPY"), nullptr);
    EXPECT_EQ(doc.FindChildWithAttribute(root, kXml, "job", "id", "2 "), nullptr);
    EXPECT_EQ(doc.FindChildWithAttribute(root, kXml, "job", "unknown", "2"), nullptr);
}

TEST_F(XmlLookupTest, TextAccessDistinguishesMissingText) {
    std::vector<CXMLElement*> jobs;
    doc.FindChildren(root, kXml, "job", jobs);
    std::string text = "unchanged";

    // Only the first child element with that name is read, and only when its first child is text.
    // On any failure the output string keeps its old value.
    EXPECT_TRUE(doc.GetChildText(jobs[0], kXml, "name", text));
    EXPECT_EQ(text, "first");
    // The first "name" of job 2 is empty: no text node, so no text, even
    // though a later sibling has one.
    text = "unchanged";
    EXPECT_FALSE(doc.GetChildText(jobs[1], kXml, "name", text));
    EXPECT_EQ(text, "unchanged");
    // First child is an element.
    EXPECT_FALSE(doc.GetChildText(jobs[2], kXml, "name", text));
    EXPECT_FALSE(doc.GetChildText(jobs[0], kXml, "missing", text));
    EXPECT_FALSE(doc.GetText(nullptr, text));
    EXPECT_EQ(text, "unchanged");

    const CXMLElement* name = doc.FindChild(jobs[0], kXml, "name");
    EXPECT_STREQ(CXMLDocument::TextOf(name), "first");
    // TextOf returns null rather than "" when there is no text node.
    EXPECT_EQ(CXMLDocument::TextOf(doc.FindChild(jobs[1], kXml, "name")), nullptr);
    EXPECT_EQ(CXMLDocument::TextOf(nullptr), nullptr);
    std::string_view view;
    EXPECT_TRUE(CXMLDocument::GetTextView(name, view));
    EXPECT_EQ(view, "first");

    // An empty value built in memory is a text node holding "".
    CXMLElement* built = doc.AddTextElement(nullptr, "", "", "v", "");
    // Unlike parsed input, AddTextElement with an empty value still creates a text node, so
    // GetText succeeds and yields "".
    text = "unchanged";
    EXPECT_TRUE(doc.GetText(built, text));
    EXPECT_EQ(text, "");
}

TEST(XmlDocumentTest, SaveWithoutRootFails) {
    CXMLDocument doc;
    std::string out = "kept";
    // Save needs a root element, and a document whose only top-level child is text also fails. On
    // failure the output string keeps its old content.
    EXPECT_FALSE(doc.Save(out));
    doc.AppendChild(doc.DocumentNode(), doc.CreateText("top-level text"));
    EXPECT_FALSE(doc.Save(out));
    EXPECT_EQ(out, "kept");
}

// Values as the job files store them: one text element per field.
TEST(XmlDocumentTest, ValuesSurviveSaveAndParse) {
    // Markup characters, text that looks like entity or character references, multibyte UTF-8,
    // control bytes and surrounding whitespace must each come back byte for byte after saving and
    // reparsing, in both layouts.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"plain", "NEW"},
        {"escapes", "a<b>c&d\"e'f &amp; &lt;"},
        {"numeric_ref_text", "&#65;"},
        {"utf8", "/home/jürgen/Фото/日本語.jpg"},
        {"control", "x\x01\x02\x1f\x7fy\tz"},
        {"padded", "  both ends \r\n"},
        {"only_gt", ">"},
    };
    for (bool indent : {true, false}) {
        SCOPED_TRACE(indent ? "indented" : "compact");
        CXMLDocument doc;
        CXMLElement* root = doc.AddElement(nullptr, "", "", "queue");
        doc.SetRoot(root);
        CXMLElement* item = doc.AddElement(root, "", "", "item");
        for (const auto& [name, value] : fields) doc.AddTextElement(item, "", "", name, value);
        doc.AddAttribute(item, "", "", "attr", "q\"a'<&>");
        doc.AddTextElement(item, "", "", "empty", "");
        doc.AddTextElement(item, "", "", "blank", "  \r\n\t");
        std::string saved;
        ASSERT_TRUE(doc.Save(saved, indent));

        CXMLDocument back;
        ASSERT_TRUE(back.Parse(saved));
        const CXMLElement* backItem = back.FindChild(back.Root(), kXml, "item");
        ASSERT_NE(backItem, nullptr);
        for (const auto& [name, value] : fields) {
            std::string text;
            EXPECT_TRUE(back.GetChildText(backItem, kXml, name, text)) << name;
            EXPECT_EQ(text, value) << name;
        }
        // The attribute value holds both quote kinds plus '<', '&' and '>', and must come back
        // unchanged.
        EXPECT_EQ(back.FindAttribute(backItem, "attr")->ValueView(), "q\"a'<&>");
        // The parser creates no empty or whitespace-only text nodes, so such
        // values read back as missing.
        std::string text;
        EXPECT_NE(back.FindChild(backItem, kXml, "empty"), nullptr);
        EXPECT_FALSE(back.GetChildText(backItem, kXml, "empty", text));
        EXPECT_FALSE(back.GetChildText(backItem, kXml, "blank", text));

        // Saving the parsed document gives the same bytes, less the
        // whitespace-only value.
        std::string expected = saved;
        const std::string blank = "<blank>  \r\n\t</blank>";
        const size_t at = expected.find(blank);
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, blank.size(), "<blank></blank>");
        std::string again;
        ASSERT_TRUE(back.Save(again, indent));
        EXPECT_EQ(again, expected);
    }
}

}  // namespace
}  // namespace kv
