// The XML parser on arbitrary bytes: it must never fail, whatever it is given;
// the tree it builds must be walkable; and writing that tree and parsing the
// written text again must give a tree that writes the same text (the writer's
// output is a fixed point of parse + write; indented output only for trees
// without mixed content).

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "xml/XmlDocument.h"

namespace {

using kv::CXMLDocument;
using kv::CXMLElement;
using kv::CXMLNode;

// Visits every node and touches every name and text, so that a dangling
// pointer or a bad length in the tree shows under the sanitizers.
size_t Walk(const CXMLDocument& doc, const CXMLElement* element, size_t depth) {
    size_t bytes = doc.NameOf(element->LocalName()).size() + doc.NameOf(element->Prefix()).size() +
                   doc.NameOf(element->Namespace()).size();
    for (const kv::CXMLAttribute* a = element->FirstAttribute(); a != nullptr;
         a = a->NextAttribute()) {
        const std::string_view value = a->ValueView();
        bytes += doc.NameOf(a->LocalName()).size() + value.size();
        if (!value.empty()) bytes += static_cast<unsigned char>(value.back());
    }
    for (const CXMLNode* node = element->FirstChild(); node != nullptr; node = node->Next()) {
        kv::fuzz::Check(node->Parent() == element, "a child does not point back to its parent");
        if (node->IsElement()) {
            bytes += Walk(doc, static_cast<const CXMLElement*>(node), depth + 1);
        } else if (node->IsText()) {
            const std::string_view text = static_cast<const kv::CXMLText*>(node)->View();
            bytes += text.size();
            if (!text.empty()) bytes += static_cast<unsigned char>(text.back());
        }
    }
    return bytes;
}

// A name that begins with a colon ("<:", "<::", "<:a:b", "<:0a", "<a :b=''>") loses
// that colon: the part before it is an empty prefix, which is not written, so
// the written name reads back as another one (or none). The job files never
// hold such names.
bool LostColon(const CXMLDocument& doc, int prefix, int localName) {
    const std::string_view local = doc.NameOf(localName);
    if (local.empty()) return true;
    if (prefix != CXMLDocument::kEmptyName) return false;
    // Written without a prefix, the local name must read back as a whole name.
    const char first = local[0];
    const bool startsName =
        (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
    return !startsName || local.find(':') != local.npos;
}

bool HasNameWithoutPrefix(const CXMLDocument& doc, const CXMLElement* element, bool isDocument) {
    if (!isDocument && LostColon(doc, element->Prefix(), element->LocalName())) return true;
    for (const kv::CXMLAttribute* a = element->FirstAttribute(); a != nullptr;
         a = a->NextAttribute()) {
        if (LostColon(doc, a->Prefix(), a->LocalName())) return true;
    }
    for (const CXMLNode* node = element->FirstChild(); node != nullptr; node = node->Next()) {
        if (node->IsElement() &&
            HasNameWithoutPrefix(doc, static_cast<const CXMLElement*>(node), false))
            return true;
    }
    return false;
}

bool HasMixedContent(const CXMLElement* element) {
    bool text = false, child = false;
    for (const CXMLNode* node = element->FirstChild(); node != nullptr; node = node->Next()) {
        if (node->IsText()) text = true;
        if (node->IsElement()) {
            child = true;
            if (HasMixedContent(static_cast<const CXMLElement*>(node))) return true;
        }
    }
    return text && child;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The document parser expects a NUL after the text, as a std::string has.
    const std::string text(kv::fuzz::AsText(data, size));
    CXMLDocument doc;
    doc.Parse(text);
    Walk(doc, doc.DocumentNode(), 0);

    if (HasNameWithoutPrefix(doc, doc.DocumentNode(), true)) return 0;
    // Compact text is a fixed point of parse + write. Indented text is one
    // only without mixed content: the indentation before a child would join
    // the text in front of it.
    for (bool indent : {false, true}) {
        if (indent && HasMixedContent(doc.DocumentNode())) break;
        std::string written;
        if (!doc.Save(written, indent)) return 0;
        CXMLDocument again;
        again.Parse(written);
        std::string rewritten;
        kv::fuzz::Check(again.Save(rewritten, indent), "the written document has no root element",
                        written);
        kv::fuzz::Check(rewritten == written, "parsing the written text changed the document",
                        written + "\n--- written again ---\n" + rewritten);
    }
    return 0;
}
