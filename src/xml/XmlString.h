// CXMLString: a byte string held by reference (pointer and length), the key
// type of the document's name table. It owns nothing; the bytes it refers to
// live in a document's arena.
//
// Thread safety: a plain value; safe to copy and read from any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kv {

struct CXMLString {
    const char* data = "";
    uint32_t length = 0;

    std::string_view View() const { return {data, length}; }

    friend bool operator==(const CXMLString& a, const CXMLString& b) {
        return a.length == b.length &&
               (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
    }
};

}  // namespace kv
