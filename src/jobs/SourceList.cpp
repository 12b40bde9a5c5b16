#include "jobs/SourceList.h"

#include "platform/Path.h"

namespace kv {

std::vector<DroppedSource> RemoveNestedSources(std::vector<std::string>* sources) {
    std::vector<std::string> kept;
    std::vector<DroppedSource> dropped;
    kept.reserve(sources->size());
    for (size_t i = 0; i < sources->size(); ++i) {
        const std::string& candidate = (*sources)[i];
        // The covering source may come before or after the candidate; an
        // equal path covers only the ones after it, so the first one stays.
        const std::string* container = nullptr;
        for (size_t j = 0; j < sources->size() && container == nullptr; ++j) {
            if (j == i) continue;
            const std::string& other = (*sources)[j];
            if (!path::IsInside(candidate, other)) continue;
            const bool equal =
                path::StripTrailingSlashes(candidate) == path::StripTrailingSlashes(other);
            if (!equal || j < i) container = &other;
        }
        if (container != nullptr) {
            // Name the outermost covering source, which is the one that stays.
            std::string outer = *container;
            for (const std::string& other : *sources) {
                if (path::IsInside(outer, other)) outer = other;
            }
            dropped.push_back({candidate, path::StripTrailingSlashes(outer)});
        } else {
            kept.push_back(candidate);
        }
    }
    *sources = std::move(kept);
    return dropped;
}

}  // namespace kv
