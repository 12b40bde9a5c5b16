#pragma once
// The rule that keeps a job's source list free of overlaps: a source that
// equals another source of the same job, or lies inside one, would be
// counted, copied or deleted twice, so it is dropped before the job is made.
// Shared by every front end that builds a job from a selection. Pure
// functions on path text; thread-safe.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace kv {

// A source that was dropped, and the kept source that already covers it.
struct DroppedSource {
    std::string path;
    std::string container;  // equal to path when the source was given twice
};

// What FindCoveringSources gives a source that no other source covers.
inline constexpr size_t kNotCovered = std::numeric_limits<size_t>::max();

// For each source, the index of the outermost other source that covers it
// (a folder above it, or an equal path earlier in the list), or kNotCovered.
// Same rules on paths as RemoveNestedSources. Takes time in proportion to
// the number of sources times their depth, so a selection of many thousand
// files of one folder costs no more than reading it.
std::vector<size_t> FindCoveringSources(const std::vector<std::string>& sources);

// Removes from *sources every path that equals or lies inside another path
// of the list, keeping the order of the rest; returns what was dropped, in
// list order. The paths must be absolute and normalised (no "." or ".."
// components, no doubled slashes); a trailing slash is ignored. Comparison
// is exact (byte for byte) and by whole components: "/a/bc" is not inside
// "/a/b". Of two equal paths the first is kept.
std::vector<DroppedSource> RemoveNestedSources(std::vector<std::string>* sources);

}  // namespace kv
