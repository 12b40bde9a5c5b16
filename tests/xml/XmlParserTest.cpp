// Parser behaviour: the forgiving rules the data files rely on, namespaces,
// and robustness against malformed and truncated input.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "XmlTestDump.h"
#include "xml/XmlDocument.h"
#include "xml/XmlWriter.h"

namespace kv {
namespace {

using testing::Dump;

// One table row: the name becomes the test suffix, and the tree is in the Dump notation of
// XmlTestDump.h.
struct ParseCase {
    const char* name;
    std::string input;
    const char* tree;
};

// Failing cases are reported by name.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseTreeTest : public ::testing::TestWithParam<ParseCase> {};

// Parse must return true for every row, including the truncated and malformed ones. The whole tree
// is then compared as one Dump line.
TEST_P(ParseTreeTest, BuildsExpectedTree) {
    const ParseCase& c = GetParam();
    CXMLDocument doc;
    EXPECT_TRUE(doc.Parse(c.input));
    EXPECT_EQ(Dump(doc), c.tree);
}

// Only the five predefined entities are decoded in text, and only once, so "&amp;lt;" yields
// "&lt;". Numeric references and other ampersand sequences are kept as written. An element keeps
// only the text before its first child element, and text made only of whitespace gives no text
// node. An end tag whose name does not match closes the current element anyway. Names end at the
// first non-ASCII byte, and an attribute without a value gets an empty value.
const ParseCase kParseCases[] = {
    // Entities
    {"NumericReferencesStay", "<a>&#65;&#x42;</a>", R"(a("&#65;&#x42;"))"},
    {"FivePredefinedEntities", "<a>&lt;&gt;&amp;&quot;&apos;</a>", R"(a("<>&"'"))"},
    {"EscapedAmpersandBeforeLtDecodesOnce", "<a>&amp;lt;</a>", R"(a("&lt;"))"},
    {"OtherAmpersandSequencesStay", "<a>&nbsp; &amp &AMP; x&y &</a>",
     R"(a("&nbsp; &amp &AMP; x&y &"))"},
    {"EntityCutByEndOfInput", "<a>x&am", R"(a("x&am"))"},
    {"RawSpecialBytesInText", "<a>x > \"y\" 'z'</a>", R"(a("x > "y" 'z'"))"},
    {"Utf8TextKept", "<a>Grüße 日本</a>", R"(a("Grüße 日本"))"},

    // Which text is kept
    {"TextAfterChildIsLost", "<a>x<b>y</b>z</a>", R"(a("x" b("y")))"},
    {"LeadingAndTrailingWhitespaceKept", "<a> \t x y \r\n</a>", R"(a(" \t x y \r\n"))"},
    {"TextBeforeChildKeepsIndentation", "<a>x\r\n\t<b/>\r\n</a>", R"(a("x\r\n\t" b()))"},
    {"IndentationBeforeChildGivesNoText", "<a>\r\n\t<b>1</b>\r\n</a>", R"(a(b("1")))"},
    {"WhitespaceOnlyElementHasNoText", "<a> \r\n </a>", "a()"},
    {"EmptyElementHasNoText", "<a></a>", "a()"},
    {"TextOutsideElementsIgnored", "junk<a>1</a>junk", R"(a("1"))"},

    // Structure
    {"MismatchedEndTagClosesCurrent", "<a><b>1</c><d>2</d></a>", R"(a(b("1") d("2")))"},
    {"StrayEndTagsAtTopLevelIgnored", "</x><a>1</a></y></z>", R"(a("1"))"},
    {"SeveralTopLevelElements", "<a/><b>2</b>", R"(a() b("2"))"},
    {"SelfClosingElements", "<a><b/><c x=\"1\"/><d /></a>", "a(b() c(@x=1) d())"},
    {"DeclarationDoctypeCommentsAndPisSkipped",
     "<?xml version=\"1.0\"?>\r\n<!DOCTYPE q SYSTEM \"q.dtd\">\r\n<!-- head -->"
     "<a><?pi data?><b>1</b><!-- tail --></a>",
     R"(a(b("1")))"},
    {"CommentEndsAtItsFirstGreaterThan", "<a><!-- x > <b>1</b> --></a>", R"(a(b("1")))"},
    {"CdataDropped", "<a><![CDATA[raw]]></a><c>t<![CDATA[x]]>u</c>", R"(a() c("t"))"},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF<a>1</a>", R"(a("1"))"},
    {"LessThanWithoutNameSkipped", "<a>< b<1</a><9><c/>", "a() c()"},

    // Names and attributes
    {"NameBytes", "<a-b.c_d9 k-1.x=\"v\">t</a-b.c_d9>", R"(a-b.c_d9(@k-1.x=v "t"))"},
    {"NonAsciiByteEndsName", "<ab\xC3\xA9 x=\"1\">t</ab\xC3\xA9>", R"(ab(@x=1 "t"))"},
    {"PrefixSplitAtFirstColon", "<p:a q:k=\"v\"/><x:y:z/>", "p:a(@q:k=v) x:y:z()"},
    {"AttributeQuoting",
     "<a d=\"1\" s='2' u=3 sp = \"4\" gt=\"x>y\" q='say \"hi\"' e=\"&lt;&#9;\"/>",
     R"(a(@d=1 @s=2 @u=3 @sp=4 @gt=x>y @q=say "hi" @e=<&#9;))"},
    {"UnquotedValueStopsAtSlashOrGreaterThan", "<a x=ab/><b y=cd>t</b>",
     R"(a(@x=ab) b(@y=cd "t"))"},
    {"AttributeWithoutValue", "<a flag x=\"1\">t</a>", R"(a(@flag= @x=1 "t"))"},

    // Truncated input keeps what was built
    {"TruncatedInText", "<a><b>1</b><c>2", R"(a(b("1") c("2")))"},
    {"TruncatedInStartTag", "<a><b x=\"1", "a(b(@x=1))"},
    {"TruncatedInComment", "<a>1</a><!-- never closed <b/>", R"(a("1"))"},
    {"TruncatedAfterLessThan", "<a>1</a><", R"(a("1"))"},
};

// The generator turns each row's name into the test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Quirks, ParseTreeTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlParserTest, StopsAtEmbeddedNul) {
    // 13 bytes with a NUL at index 8. Parse stops there and returns false, but it keeps the
    // element built before the NUL and never sees <b/>.
    const std::string text("<a>1</a>\0<b/>", 13);
    CXMLDocument doc;
    EXPECT_FALSE(doc.Parse(text));
    EXPECT_EQ(Dump(doc), R"(a("1"))");
}

TEST(XmlParserTest, NeverReadsPastTheGivenSize) {
    // The view ends inside the text; the bytes after it must not be used.
    const std::string text = "<a>12</a><b>3</b>";
    CXMLDocument doc;
    // substr(0, 4) gives "<a>1". The "2" lies outside the view and must not appear, and input that
    // ends inside text still parses as true.
    EXPECT_TRUE(doc.Parse(std::string_view(text).substr(0, 4)));
    EXPECT_EQ(Dump(doc), R"(a("1"))");
}

TEST(XmlParserTest, UnprefixedNamesResolveToXmlNamespace) {
    CXMLDocument doc;
    // Records the name table size first, so the last check counts only the names added by Parse
    // and by the lookups.
    const size_t namesBefore = doc.NameCount();
    ASSERT_TRUE(doc.Parse("<queue a=\"1\"><items><item/></items></queue>"));
    CXMLElement* root = doc.Root();
    ASSERT_NE(root, nullptr);
    // Namespace() returns a name index. Unprefixed elements and attributes both get
    // kXmlNamespaceName.
    EXPECT_EQ(root->Namespace(), CXMLDocument::kXmlNamespaceName);
    EXPECT_EQ(root->FirstAttribute()->Namespace(), CXMLDocument::kXmlNamespaceName);

    // FindChild takes the namespace as a URI string and must match it to the index the parser
    // stored.
    CXMLElement* items = doc.FindChild(root, CXMLDocument::kXmlNamespace, "items");
    ASSERT_NE(items, nullptr);
    EXPECT_NE(doc.FindChild(items, CXMLDocument::kXmlNamespace, "item"), nullptr);
    // Other namespaces do not match, and names never seen find nothing
    // without being added to the table.
    EXPECT_EQ(doc.FindChild(root, "", "items"), nullptr);
    EXPECT_EQ(doc.FindChild(root, "urn:other", "items"), nullptr);
    EXPECT_EQ(doc.FindChild(root, CXMLDocument::kXmlNamespace, "status"), nullptr);
    EXPECT_EQ(doc.NameCount(), namesBefore + 4);  // queue, a, items, item
}

// Covers a default namespace, a prefix binding, unbinding with xmlns="", rebinding inside a child,
// an unbound prefix, and scopes that end with their element.
TEST(XmlParserTest, XmlnsAttributesBindPrefixesForDescendants) {
    CXMLDocument doc;
    ASSERT_TRUE(
        doc.Parse("<a xmlns=\"urn:d\" xmlns:p=\"urn:p\">"
                  "<b/><p:c p:k=\"v\" k2=\"w\" q:u=\"x\"/><d xmlns=\"\"><e/></d><f/>"
                  "<g xmlns:p=\"urn:g\"><p:h/></g><p:i/><q:j/>"
                  "</a><top/>"));
    const int d = doc.FindName("urn:d");
    const int p = doc.FindName("urn:p");
    const int g = doc.FindName("urn:g");
    // Each URI must have been added as a new name, with an index above 3, past the names the test
    // treats as built in.
    ASSERT_GT(d, 3);
    ASSERT_GT(p, 3);
    ASSERT_GT(g, 3);

    CXMLElement* a = doc.Root();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Namespace(), d);
    // The declarations themselves: "xmlns" has no prefix and namespace 1,
    // "xmlns:p" has prefix "xmlns" and namespace 3.
    const CXMLAttribute* xmlns = a->FirstAttribute();
    ASSERT_NE(xmlns, nullptr);
    EXPECT_EQ(xmlns->Prefix(), 0);
    EXPECT_EQ(xmlns->LocalName(), CXMLDocument::kXmlnsPrefixName);
    EXPECT_EQ(xmlns->Namespace(), CXMLDocument::kXmlNamespaceName);
    const CXMLAttribute* xmlnsP = xmlns->NextAttribute();
    ASSERT_NE(xmlnsP, nullptr);
    EXPECT_EQ(xmlnsP->Prefix(), CXMLDocument::kXmlnsPrefixName);
    EXPECT_EQ(doc.NameOf(xmlnsP->LocalName()), "p");
    EXPECT_EQ(xmlnsP->Namespace(), CXMLDocument::kXmlnsNamespaceName);
    EXPECT_EQ(xmlnsP->ValueView(), "urn:p");

    std::vector<CXMLElement*> kids;
    for (CXMLElement* e = a->FirstChildElement(); e != nullptr; e = e->NextElement()) {
        kids.push_back(e);
    }
    // The text after the root's start tag is not counted; only element children are walked.
    ASSERT_EQ(kids.size(), 7u);          // b c d f g i j
    EXPECT_EQ(kids[0]->Namespace(), d);  // inherited default
    EXPECT_EQ(kids[1]->Namespace(), p);
    EXPECT_EQ(doc.NameOf(kids[1]->Prefix()), "p");
    const CXMLAttribute* pk = kids[1]->FirstAttribute();
    EXPECT_EQ(pk->Namespace(), p);
    // Unprefixed attributes take the default namespace here, unlike the Namespaces in XML rule
    // that leaves them in no namespace.
    EXPECT_EQ(pk->NextAttribute()->Namespace(), d);                   // unprefixed attribute
    // q is never bound, so q:u gets namespace 0 rather than failing the parse.
    EXPECT_EQ(pk->NextAttribute()->NextAttribute()->Namespace(), 0);  // unbound prefix
    EXPECT_EQ(kids[2]->Namespace(), 0);                               // xmlns="" unbinds
    EXPECT_EQ(kids[2]->FirstChildElement()->Namespace(), 0);
    EXPECT_EQ(kids[3]->Namespace(), d);  // the binding on d ended with d
    EXPECT_EQ(kids[4]->FirstChildElement()->Namespace(), g);
    EXPECT_EQ(kids[5]->Namespace(), p);  // the rebinding on g ended with g
    EXPECT_EQ(kids[6]->Namespace(), 0);

    // The scope of the root ends with it.
    CXMLElement* top = a->NextElement();
    ASSERT_NE(top, nullptr);
    // The sibling after the root is outside the root's xmlns declarations, so it falls back to the
    // namespace of plain unprefixed names.
    EXPECT_EQ(top->Namespace(), CXMLDocument::kXmlNamespaceName);

    EXPECT_NE(doc.FindChild(a, "urn:p", "c"), nullptr);
    // c is found only under the URI bound to its prefix.
    EXPECT_EQ(doc.FindChild(a, CXMLDocument::kXmlNamespace, "c"), nullptr);
}

TEST(XmlParserTest, EntitiesDecodedInAttributeValuesAndNamespaceUris) {
    CXMLDocument doc;
    // In the xmlns value, "&amp;" is decoded before the URI enters the name table. In v, &apos;
    // and the first &amp; are decoded, and &#38; is kept as written.
    ASSERT_TRUE(doc.Parse("<a xmlns=\"urn:x?a=1&amp;b=2\" v='&apos;&amp;amp;&#38;'/>"));
    CXMLElement* a = doc.Root();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(doc.NameOf(a->Namespace()), "urn:x?a=1&b=2");
    CXMLAttribute* v = doc.FindAttribute(a, "v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ValueView(), "'&amp;&#38;");
    // Decoded values stay NUL-terminated right after their length.
    EXPECT_EQ(v->Value()[v->ValueLength()], '\0');
}

// A depth of 200000 would exhaust the stack if parsing or saving recursed once per element.
TEST(XmlParserTest, DeepNestingNeedsNoRecursion) {
    constexpr int kDepth = 200000;
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += "<d>";
    text += "leaf";
    for (int i = 0; i < kDepth; ++i) text += "</d>";

    CXMLDocument doc;
    ASSERT_TRUE(doc.Parse(text));
    const CXMLElement* e = doc.Root();
    int depth = 0;
    while (e != nullptr && e->FirstChildElement() != nullptr) {
        e = e->FirstChildElement();
        ++depth;
    }
    // Counts the steps below the root, hence kDepth - 1.
    EXPECT_EQ(depth, kDepth - 1);
    EXPECT_STREQ(CXMLDocument::TextOf(e), "leaf");

    std::string saved;
    ASSERT_TRUE(doc.Save(saved, false));
    // Compact output has no line breaks and writes the nested start and end tags as in the input.
    // The saved text is therefore the declaration followed by exactly the input.
    EXPECT_EQ(saved, std::string(CXMLWriter::kDeclaration) + text);
}

// Arbitrary bytes and every prefix of a real document must parse without
// touching memory outside the input (run under the sanitizers) and leave a
// tree that can be walked and saved.
void ParseWalkAndSave(std::string_view text) {
    CXMLDocument doc;
    // The result of Parse is ignored; only memory safety and a consistent tree are checked.
    doc.Parse(text);
    const std::string dump = Dump(doc);
    // Dump is empty exactly when the document node has no top-level child.
    EXPECT_EQ(dump.empty(), doc.DocumentNode()->FirstChild() == nullptr);
    std::string saved;
    // Save must succeed exactly when a root element exists.
    EXPECT_EQ(doc.Save(saved), doc.Root() != nullptr);
}

TEST(XmlParserTest, RandomBytesNeverBreakTheParser) {
    // A fixed seed makes every run use the same inputs, so a failure can be reproduced.
    std::mt19937 random(20240611);
    // Markup characters, entity pieces and a few non-ASCII and control bytes, so that random text
    // often reaches the parser's deeper states.
    const std::string alphabet = "<>/?!=&;\"' \t\r\nabx:_-.0#lt;amp;\xC3\xA9\x01";
    for (int round = 0; round < 3000; ++round) {
        // Lengths from 0 to 199, including empty input.
        const size_t length = random() % 200;
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            // Mostly XML-significant bytes, sometimes any byte at all.
            text.push_back(random() % 8 == 0 ? static_cast<char>(random() % 256)
                                             : alphabet[random() % alphabet.size()]);
        }
        // Parse from a heap copy of exactly this size so the sanitizers see
        // any read past the end.
        std::vector<char> exact(text.begin(), text.end());
        // The view covers the whole vector and no terminator follows, so any read past its end is
        // a heap overflow the sanitizers can report.
        ParseWalkAndSave(std::string_view(exact.data(), exact.size()));
    }
}

// Cuts the document after every byte, from empty to full. This covers the byte order mark, the
// declaration, a comment, a prefix binding, an unquoted value, entities and CDATA.
TEST(XmlParserTest, EveryPrefixOfADocumentParses) {
    const std::string full =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c -->"
        "<queue xmlns:k='urn:k' a=\"x&amp;y\" b=c>\r\n\t<items>\r\n\t\t<item>"
        "<id>1</id><source>/a&lt;b</source><k:x k:y=\"&#9;\"/></item>\r\n\t</items>"
        "<![CDATA[z]]></queue>";
    for (size_t length = 0; length <= full.size(); ++length) {
        std::vector<char> exact(full.begin(), full.begin() + static_cast<long>(length));
        // Reports the failing length together with any failed expectation inside ParseWalkAndSave.
        SCOPED_TRACE(length);
        ParseWalkAndSave(std::string_view(exact.data(), exact.size()));
    }
}

}  // namespace
}  // namespace kv
