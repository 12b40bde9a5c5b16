#pragma once
// Helpers to build and inspect small file trees in tests.

#include <cstdint>
#include <map>
#include <string>

namespace kv::test {

// Writes a file (creating its folders) with the given contents.
void WriteFile(const std::string& path, const std::string& contents);
// Writes size bytes of a repeatable pattern derived from seed.
void WritePatternFile(const std::string& path, int64_t size, uint32_t seed = 1);
std::string ReadFile(const std::string& path);
// True when both files hold the same bytes (compared in chunks).
bool SameContents(const std::string& a, const std::string& b);
void MakeDirs(const std::string& path);
bool Exists(const std::string& path);  // without following links
// Every entry below root as relative path -> "d" for folders, "l:<target>"
// for links, else the file's contents.
std::map<std::string, std::string> Snapshot(const std::string& root);
// Modification time in nanoseconds (without following links).
int64_t MtimeNs(const std::string& path);
void SetMtimeNs(const std::string& path, int64_t ns);

}  // namespace kv::test
