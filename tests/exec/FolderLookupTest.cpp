// Lookups through held folder handles on real files: the same answers as a
// lookup by path (links not followed, missing entries, odd paths), faults
// of the file system still reached, a held folder forgotten when told, and
// a file system without folder handles (the dry run of a plan) asked by path.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "exec/DryRunFileSystem.h"
#include "exec/FolderLookup.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {
namespace {

struct Answer {
    bool ok;
    int code;
    FileType type;
    int64_t size;
    uint64_t inode;
    bool operator==(const Answer&) const = default;
};

Answer Ask(Status s, const FileInfo& info) {
    return s.ok() ? Answer{true, 0, info.type, info.size, info.inode}
                  : Answer{false, s.code(), FileType::kNone, 0, 0};
}

TEST(FolderLookup, AnswersAsALookupByPath) {
    TempDir dir;
    WriteFile(dir / "a/one.txt", "1");
    WriteFile(dir / "a/two.txt", "22");
    WriteFile(dir / "b/three.txt", "333");
    ASSERT_EQ(::symlink("one.txt", (dir / "a/link").c_str()), 0);
    WriteFile(dir / "file", "x");
    IFileSystem& fs = IFileSystem::Default();
    CFolderLookup lookup(fs);
    const std::string paths[] = {
        dir / "a/one.txt",
        dir / "b/three.txt",
        dir / "a/two.txt",  // folders taking turns
        dir / "a/link",
        dir / "a/missing",
        dir / "gone/x",
        dir / "file/below",
        dir / "a",
        dir / "a/",
        "/",
        dir / "a/./one.txt",
        dir / "a/..",
        "relative/path",
    };
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        FileInfo byPath, byHandle;
        const Status expected = fs.Stat(p, &byPath);
        EXPECT_EQ(Ask(lookup.Stat(p, &byHandle), byHandle), Ask(expected, byPath));
    }
}

TEST(FolderLookup, FaultsOfTheFileSystemStillApply) {
    TempDir dir;
    WriteFile(dir / "a/one.txt", "1");
    WriteFile(dir / "a/two.txt", "2");
    FaultyFileSystem fs;
    CFolderLookup lookup(fs);
    FileInfo info;
    ASSERT_TRUE(lookup.Stat(dir / "a/one.txt", &info).ok());  // the folder is held now
    fs.Fail(FsCall::kStat, "two.txt", EIO);
    EXPECT_EQ(lookup.Stat(dir / "a/two.txt", &info).code(), EIO);
    EXPECT_TRUE(lookup.Stat(dir / "a/one.txt", &info).ok());
}

// A held handle stands for the folder it opened: after Forget the folder
// now at the path answers.
TEST(FolderLookup, AFolderReplacedAnswersOnceForgotten) {
    TempDir dir;
    WriteFile(dir / "a/old.txt", "old");
    CFolderLookup lookup(IFileSystem::Default());
    FileInfo info;
    ASSERT_TRUE(lookup.Stat(dir / "a/old.txt", &info).ok());
    ASSERT_EQ(::rename((dir / "a").c_str(), (dir / "moved").c_str()), 0);
    WriteFile(dir / "a/new.txt", "new");
    lookup.Forget();
    EXPECT_TRUE(lookup.Stat(dir / "a/old.txt", &info).IsNotFound());
    ASSERT_TRUE(lookup.Stat(dir / "a/new.txt", &info).ok());
    EXPECT_EQ(info.size, 3);
}

// The dry run of a plan opens no folders: what the run wrote there is seen.
TEST(FolderLookup, AFileSystemWithoutFolderHandlesIsAskedByPath) {
    TempDir dir;
    MakeDirs(dir / "t");
    CDryRunFileSystem dryRun(IFileSystem::Default(), dir / "data");
    std::unique_ptr<IFile> file;
    ASSERT_TRUE(dryRun.OpenForWrite(dir / "t/planned.txt", WriteMode::kCreateTruncate, &file).ok());
    size_t written = 0;
    ASSERT_TRUE(file->Write("abcd", 4, &written).ok());
    CFolderLookup lookup(dryRun);
    FileInfo info;
    ASSERT_TRUE(lookup.Stat(dir / "t/planned.txt", &info).ok());
    EXPECT_EQ(info.size, 4);
    EXPECT_FALSE(Exists(dir / "t/planned.txt"));
}

}  // namespace
}  // namespace kv::test
