/*
 * Maps paths under root_ onto the case of entries that already exist, then hands the call on to
 * the wrapped file system. Resolve walks the path one component at a time. For each one it lists
 * the folder resolved so far and swaps in a case-insensitive match when no exact match exists.
 */
#include "support/CaseFoldingFileSystem.h"

#include <vector>

namespace kv::test {

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds only ASCII capitals: 'A' plus 32 is 'a'.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string CaseFoldingFileSystem::Resolve(const std::string& p) {
    // Paths outside root pass through untouched; with root "/r", the path "/rx" fails the
    // separator check.
    if (p.compare(0, root_.size(), root_) != 0 ||
        (p.size() > root_.size() && p[root_.size()] != '/'))
        return p;
    std::string resolved = root_;
    size_t start = root_.size();
    while (start < p.size()) {
        if (p[start] == '/') {
            ++start;
            continue;
        }
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string name = p.substr(start, end - start);
        std::vector<DirEntry> entries;
        // When listing fails, as for a folder not yet made, the name keeps the case it was given.
        if (base_.ListDirectory(resolved, &entries).ok()) {
            bool exact = false;
            // An exact match wins, so "a" and "A" side by side each stay reachable.
            for (const DirEntry& entry : entries) exact = exact || entry.name == name;
            for (const DirEntry& entry : entries) {
                if (!exact && EqualIgnoringCase(entry.name, name)) {
                    name = entry.name;
                    break;
                }
            }
        }
        resolved += "/" + name;
        start = end;
    }
    return resolved;
}

}  // namespace kv::test
