#pragma once
// Pure string helpers for absolute '/'-separated UTF-8 paths. They never
// touch the file system. Thread-safe.

#include <string>
#include <string_view>

namespace kv::path {

// Joins folder and name with exactly one '/' between them.
std::string Join(std::string_view folder, std::string_view name);
// The folder that holds path ("/a/b" -> "/a", "/a" -> "/"); empty for "/" or "".
std::string Parent(std::string_view path);
// The last component ("/a/b.txt" -> "b.txt"), ignoring trailing slashes.
std::string FileName(std::string_view path);
// The text after the last '.' of the file name, without the dot; empty when none.
std::string Extension(std::string_view path);
// Removes trailing slashes except for the root itself.
std::string StripTrailingSlashes(std::string_view path);
// True when path equals folder or lies below it (component-wise, exact case).
bool IsInside(std::string_view path, std::string_view folder);
// path relative to folder, which must contain it ("" when equal).
std::string RelativeTo(std::string_view path, std::string_view folder);
// ASCII-only case-insensitive comparison of two extension texts.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace kv::path
