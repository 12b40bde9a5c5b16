// The plain-file-name check that every name from a template, a decryption,
// an archive or the user passes before it is joined to a folder.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/FileName.h"

namespace kv {
namespace {

using namespace std::string_view_literals;

TEST(FileName, OnlyASingleEntryOfItsFolderIsPlain) {
    const struct {
        std::string_view name;
        bool plain;
    } cases[] = {
        {"a.txt"sv, true}, {".profile"sv, true},
        {"..."sv, true},  // only "." and ".." refer to folders
        {"..d"sv, true},   {"a."sv, true},
        {" "sv, true},     {"\xFF\xFE"sv, true},  // bytes that are not UTF-8 are still one name
        {""sv, false},     {"."sv, false},
        {".."sv, false},   {"/"sv, false},
        {"a/b"sv, false},  {"../a"sv, false},
        {"a/"sv, false},   {"a\0b"sv, false},  // the system call would see "a"
        {"\0"sv, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFileName::IsPlain(c.name), c.plain)
            << testing::PrintToString(std::string(c.name));
    }
}

}  // namespace
}  // namespace kv
