// The source-list rule: sources that equal or lie inside another source of
// the same job are dropped, compared by whole components and exact bytes.

#include <gtest/gtest.h>

#include "jobs/SourceList.h"

namespace kv {
namespace {

// Each case gives the sources, the list left after RemoveNestedSources, and every dropped path in
// order with the kept source that covers it.
TEST(SourceList, DropsSourcesCoveredByAnotherSource) {
    using Paths = std::vector<std::string>;
    using Drops = std::vector<std::pair<std::string, std::string>>;  // path, container
    struct Case {
        const char* what;
        Paths sources;
        Paths kept;
        Drops dropped;
    };
    // The container is named without a trailing slash, so "/a/" is kept but named "/a" and "//" is
    // named "/". It is the outermost covering source, even when a nearer one was also given. A
    // repeat of a kept path is dropped with itself as its container.
    const Case cases[] = {
        {"disjoint sources stay in order", {"/b", "/a", "/c/d"}, {"/b", "/a", "/c/d"}, {}},
        {"a child after its folder", {"/x", "/x/y"}, {"/x"}, {{"/x/y", "/x"}}},
        {"a child before its folder", {"/x/y/z", "/q", "/x"}, {"/q", "/x"}, {{"/x/y/z", "/x"}}},
        {"a prefix that is not a folder",
         {"/a/b", "/a/bc", "/a/b.txt"},
         {"/a/b", "/a/bc", "/a/b.txt"},
         {}},
        {"the same path twice keeps the first", {"/a", "/b", "/a"}, {"/a", "/b"}, {{"/a", "/a"}}},
        {"a trailing slash names the same folder", {"/a/", "/a/b"}, {"/a/"}, {{"/a/b", "/a"}}},
        {"the outermost source is named",
         {"/a/b/c", "/a/b", "/a"},
         {"/a"},
         {{"/a/b/c", "/a"}, {"/a/b", "/a"}}},
        {"the root covers everything",
         {"/home/ann", "/", "/tmp"},
         {"/"},
         {{"/home/ann", "/"}, {"/tmp", "/"}}},
        {"case differs: two folders", {"/Photos", "/photos/a"}, {"/Photos", "/photos/a"}, {}},
        {"bytes that are not UTF-8 compare exactly",
         {"/d\xff", "/d\xff/e", "/d\xfe/e"},
         {"/d\xff", "/d\xfe/e"},
         {{"/d\xff/e", "/d\xff"}}},
        {"the root given with a trailing slash, twice",
         {"/a", "//", "/"},
         {"//"},
         {{"/a", "/"}, {"/", "/"}}},
        {"duplicates under a covering folder name the folder",
         {"/a/b", "/a/b/", "/a", "/a/b"},
         {"/a"},
         {{"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a/b", "/a"}}},
        {"a duplicate of a covered path after the folder",
         {"/a/b/", "/c", "/a/b", "/a/"},
         {"/c", "/a/"},
         {{"/a/b/", "/a"}, {"/a/b", "/a"}}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied because RemoveNestedSources edits the list in place through the pointer.
        Paths sources = c.sources;
        std::vector<DroppedSource> dropped = RemoveNestedSources(&sources);
        EXPECT_EQ(sources, c.kept);
        Drops got;
        // Flattened into pairs so that a mismatch prints both lists.
        for (const DroppedSource& d : dropped) got.emplace_back(d.path, d.container);
        EXPECT_EQ(got, c.dropped);
    }
}

}  // namespace
}  // namespace kv
