#include "jobs/SourceList.h"

#include <string_view>
#include <unordered_map>

#include "platform/Path.h"

namespace kv {

namespace {

// path::Parent on a path without trailing slashes, as a view into it: no
// copy per level, which matters with thousands of sources.
std::string_view ParentOf(std::string_view path) {
    if (path.empty() || path == "/") return {};
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::vector<size_t> FindCoveringSources(const std::vector<std::string>& sources) {
    std::vector<std::string> stripped;
    stripped.reserve(sources.size());
    for (const std::string& s : sources) stripped.push_back(path::StripTrailingSlashes(s));
    // The first index of every path: of equal paths the first one covers
    // the later ones.
    std::unordered_map<std::string_view, size_t> first;
    first.reserve(stripped.size());
    for (size_t i = 0; i < stripped.size(); ++i) {
        if (!stripped[i].empty()) first.emplace(stripped[i], i);
    }
    std::vector<size_t> covering(stripped.size(), kNotCovered);
    for (size_t i = 0; i < stripped.size(); ++i) {
        const std::string_view path = stripped[i];
        if (path.empty()) continue;
        // The walk goes up to the root, so the last source met is the
        // outermost one.
        for (std::string_view up = ParentOf(path); !up.empty(); up = ParentOf(up)) {
            if (auto it = first.find(up); it != first.end()) covering[i] = it->second;
        }
        if (covering[i] == kNotCovered) {
            const size_t same = first.at(path);
            if (same != i) covering[i] = same;
        }
    }
    return covering;
}

std::vector<DroppedSource> RemoveNestedSources(std::vector<std::string>* sources) {
    const std::vector<size_t> covering = FindCoveringSources(*sources);
    std::vector<std::string> kept;
    std::vector<DroppedSource> dropped;
    kept.reserve(sources->size());
    for (size_t i = 0; i < sources->size(); ++i) {
        const std::string& candidate = (*sources)[i];
        if (covering[i] == kNotCovered) {
            kept.push_back(candidate);
        } else {
            // The covering source is the outermost one, which stays.
            dropped.push_back({candidate, path::StripTrailingSlashes((*sources)[covering[i]])});
        }
    }
    *sources = std::move(kept);
    return dropped;
}

}  // namespace kv
