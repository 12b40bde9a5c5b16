// Test helper: renders a document's tree as one compact line so that parser
// results can be compared with a literal. An element is written as its
// qualified name followed by its attributes (@name=value) and children in
// parentheses; a text node is written in double quotes with control bytes
// shown as C escapes. Top-level nodes are separated by spaces.
#pragma once

#include <cstdio>
#include <string>

#include "xml/XmlDocument.h"

namespace kv::testing {

inline std::string QualifiedName(const CXMLDocument& doc, int prefix, int local) {
    std::string name;
    if (prefix != 0) {
        name.append(doc.NameOf(prefix));
        name.push_back(':');
    }
    name.append(doc.NameOf(local));
    return name;
}

inline std::string ShowText(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
            out += buffer;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

inline void DumpNode(const CXMLDocument& doc, const CXMLNode* node, std::string& out) {
    if (const CXMLText* text = node->AsText()) {
        out += '"' + ShowText(text->View()) + '"';
        return;
    }
    const CXMLElement* element = node->AsElement();
    out += QualifiedName(doc, element->Prefix(), element->LocalName());
    out += '(';
    bool first = true;
    for (const CXMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->NextAttribute()) {
        if (!first) out += ' ';
        first = false;
        out +=
            '@' + QualifiedName(doc, a->Prefix(), a->LocalName()) + '=' + ShowText(a->ValueView());
    }
    for (const CXMLNode* child = element->FirstChild(); child != nullptr; child = child->Next()) {
        if (!first) out += ' ';
        first = false;
        DumpNode(doc, child, out);
    }
    out += ')';
}

inline std::string Dump(const CXMLDocument& doc) {
    std::string out;
    for (const CXMLNode* node = doc.DocumentNode()->FirstChild(); node != nullptr;
         node = node->Next()) {
        if (!out.empty()) out += ' ';
        DumpNode(doc, node, out);
    }
    return out;
}

}  // namespace kv::testing
