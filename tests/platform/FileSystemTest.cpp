// The POSIX file system layer on real files: listing, links and FIFOs,
// atomic replacement, folder creation and error texts.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <memory>

#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::TempDir;

// Each entry's type is that of the entry itself, so the link is a kSymlink although it points at a
// folder.
TEST(FileSystem, ListsEntriesWithTheirTypesWithoutFollowingLinks) {
    TempDir dir;
    test::WriteFile(dir / "file", "x");
    test::MakeDirs(dir / "folder");
    ASSERT_EQ(::symlink("folder", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(IFileSystem::Default().ListDirectory(dir.path(), &entries).ok());
    std::map<std::string, FileType> types;
    for (const DirEntry& e : entries) types[e.name] = e.type;
    EXPECT_EQ(types, (std::map<std::string, FileType>{{"file", FileType::kRegular},
                                                      {"folder", FileType::kDirectory},
                                                      {"link", FileType::kSymlink},
                                                      {"fifo", FileType::kFifo}}));
    FileInfo info;
    // Stat describes the link, not the folder it points to.
    ASSERT_TRUE(IFileSystem::Default().Stat(dir / "link", &info).ok());
    EXPECT_TRUE(info.IsSymlink());
    // Listing through a link to a folder is refused: folders are real directories.
    EXPECT_FALSE(IFileSystem::Default().ListDirectory(dir / "link", &entries).ok());
}

// The visit of a folder describes each entry as Stat does: the POSIX file
// system looking entries up inside the open folder and the portable version
// (a file system that only lists and stats paths) agree; a visit stops when
// told to; an entry that cannot be looked up keeps its listed type.
TEST(FileSystem, VisitDescribesEntriesAsStatDoesAndStopsWhenTold) {
    TempDir dir;
    test::WriteFile(dir / "file", "12345");
    test::MakeDirs(dir / "folder");
    ASSERT_EQ(::symlink("folder", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    test::FaultyFileSystem portable;  // has no visit of its own
    struct Seen {
        FileType type;
        int64_t size;
        bool described;
        bool operator==(const Seen&) const = default;
    };
    // Records each entry's type, size and whether it could be described, keyed by name. Directory
    // sizes are set to 0 because they differ between file systems.
    auto visitAll = [&](IFileSystem& fs, const std::string& folder,
                        std::map<std::string, Seen>* seen) {
        seen->clear();
        return fs.VisitDirectory(folder, [&](const DirEntryInfo& e) {
            (*seen)[e.name] =
                Seen{e.info.type, e.info.IsDirectory() ? 0 : e.info.size, e.described};
            // Returning true asks for the next entry.
            return true;
        });
    };
    const std::map<std::string, Seen> expected = {
        {"file", {FileType::kRegular, 5, true}},
        {"folder", {FileType::kDirectory, 0, true}},
        {"link", {FileType::kSymlink, 6, true}},  // the link itself: "folder"
        {"fifo", {FileType::kFifo, 0, true}},
    };
    // The POSIX file system and the portable fallback must give the same result.
    for (IFileSystem* fs : {&IFileSystem::Default(), static_cast<IFileSystem*>(&portable)}) {
        std::map<std::string, Seen> seen;
        ASSERT_TRUE(visitAll(*fs, dir.path(), &seen).ok());
        EXPECT_EQ(seen, expected);
        size_t visited = 0;
        // Returning false after the first entry ends the visit, which still reports success.
        ASSERT_TRUE(fs->VisitDirectory(dir.path(), [&](const DirEntryInfo&) {
                          ++visited;
                          return false;
                      }).ok());
        EXPECT_EQ(visited, 1u);
        EXPECT_FALSE(visitAll(*fs, dir / "link", &seen).ok()) << "a link is not a folder";
        // A missing folder is told apart as NotFound rather than a general failure.
        EXPECT_TRUE(visitAll(*fs, dir / "missing", &seen).IsNotFound());
    }
    // With the stat of "file" failing with EIO in the portable version, the visit still succeeds.
    // The entry keeps its listed type, with size 0 and described false.
    portable.Fail(test::FsCall::kStat, dir / "file", EIO);
    std::map<std::string, Seen> seen;
    ASSERT_TRUE(visitAll(portable, dir.path(), &seen).ok());
    EXPECT_EQ(seen["file"], (Seen{FileType::kRegular, 0, false}));
}

// A plain open for reading on a FIFO with no writer waits for one. This layer must return an error
// at once and leave the file pointer null.
TEST(FileSystem, OpeningAFifoForReadingFailsWithoutBlocking) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::unique_ptr<IFile> file;
    Status s = IFileSystem::Default().OpenForRead(dir / "fifo", &file);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(file, nullptr);
}

// Opening the link for writing with truncation fails, and the file it names keeps its contents.
TEST(FileSystem, WritingRefusesToFollowALink) {
    TempDir dir;
    test::WriteFile(dir / "real", "keep");
    ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
    std::unique_ptr<IFile> file;
    EXPECT_FALSE(
        IFileSystem::Default().OpenForWrite(dir / "link", WriteMode::kCreateTruncate, &file).ok());
    EXPECT_EQ(test::ReadFile(dir / "real"), "keep");
}

// The second write replaces the first, and the result has permission bits 0600.
TEST(FileSystem, AtomicWriteReplacesTheFileWithMode0600) {
    TempDir dir;
    IFileSystem& fs = IFileSystem::Default();
    ASSERT_TRUE(fs.WriteFileAtomically(dir / "f.xml", "first").ok());
    ASSERT_TRUE(fs.WriteFileAtomically(dir / "f.xml", "second").ok());
    EXPECT_EQ(test::ReadFile(dir / "f.xml"), "second");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "f.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(fs.ListDirectory(dir.path(), &entries).ok());
    EXPECT_EQ(entries.size(), 1u);  // no temporary file left
}

// A rename involving f.xml is made to fail with EIO. The old contents must survive, and the folder
// must hold only f.xml afterwards.
TEST(FileSystem, FailedAtomicWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    test::WriteFile(dir / "f.xml", "old");
    test::FaultyFileSystem fs;
    fs.Fail(test::FsCall::kRename, dir / "f.xml", EIO);
    EXPECT_FALSE(fs.WriteFileAtomically(dir / "f.xml", "new").ok());
    EXPECT_EQ(test::ReadFile(dir / "f.xml"), "old");
    std::vector<DirEntry> entries;
    ASSERT_TRUE(fs.ListDirectory(dir.path(), &entries).ok());
    EXPECT_EQ(entries.size(), 1u);
}

// One call creates all three missing levels, while a path running through a regular file fails.
TEST(FileSystem, CreatesMissingParentsAndReportsErrorTexts) {
    TempDir dir;
    IFileSystem& fs = IFileSystem::Default();
    ASSERT_TRUE(fs.CreateDirectories(dir / "a/b/c").ok());
    EXPECT_TRUE(fs.IsDirectory(dir / "a/b/c"));
    test::WriteFile(dir / "file", "x");
    Status s = fs.CreateDirectories(dir / "file/sub");
    EXPECT_FALSE(s.ok());
    FileInfo info;
    s = fs.Stat(dir / "missing", &info);
    EXPECT_TRUE(s.IsNotFound());
    // ErrorText is the system's message for the error, a space, then the path.
    EXPECT_EQ(ErrorText(s, dir / "missing"), "No such file or directory " + (dir / "missing"));
}

TEST(FileSystem, RenameWithoutReplaceRefusesAnExistingTarget) {
    TempDir dir;
    test::WriteFile(dir / "a", "a");
    test::WriteFile(dir / "b", "b");
    // RenameNoReplace reports IsExists when the target exists and leaves b as it was.
    Status s = IFileSystem::Default().RenameNoReplace(dir / "a", dir / "b");
    EXPECT_TRUE(s.IsExists());
    EXPECT_EQ(test::ReadFile(dir / "b"), "b");
}

// Counts this process's open descriptors by listing /proc/self/fd, a Linux path. Only the
// difference between two counts is compared.
size_t OpenDescriptors() {
    std::vector<DirEntry> entries;
    EXPECT_TRUE(IFileSystem::Default().ListDirectory("/proc/self/fd", &entries).ok());
    return entries.size();
}

// A removal whose storage is freed later: the name is gone when the call
// returns, errors are the unlink's own, and once FinishRemovals returns no
// descriptor of a removed file is left open, also past the releaser's
// limit of waiting descriptors.
TEST(FileSystem, RemovalFreeingLaterRemovesAtOnceAndLeavesNoDescriptor) {
    TempDir dir;
    IFileSystem& fs = IFileSystem::Default();
    test::WriteFile(dir / "data", std::string(1 << 20, 'd'));
    test::WriteFile(dir / "empty", "");
    test::WriteFile(dir / "target", "kept");
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    test::MakeDirs(dir / "folder");
    // Three hundred files are removed below, so the number of waiting descriptors passes the
    // releaser's limit.
    for (int i = 0; i < 300; ++i) test::WriteFile(dir / ("many/f" + std::to_string(i)), "m");
    // The baseline is taken after the setup, so only descriptors left behind by removals would
    // show as a difference.
    const size_t before = OpenDescriptors();

    struct Case {
        const char* name;
        int error;  // 0: removed
    };
    const Case cases[] = {
        {"data", 0}, {"empty", 0}, {"link", 0}, {"missing", ENOENT}, {"folder", EISDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status s = fs.RemoveFileFreeingLater(dir / c.name);
        EXPECT_EQ(s.code(), c.error);
        struct stat st {};
        // After each call the name is gone, except the folder, which must still be there.
        EXPECT_EQ(::lstat((dir / c.name).c_str(), &st) == 0, c.error == EISDIR);
    }
    EXPECT_EQ(test::ReadFile(dir / "target"), "kept") << "a link goes, never its target";
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(fs.RemoveFileFreeingLater(dir / ("many/f" + std::to_string(i))).ok());
    // Until FinishRemovals returns, descriptors of removed files may still be open, so the count
    // is compared only after it.
    fs.FinishRemovals();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(fs.RemoveDirectory(dir / "many").ok()) << "every name is gone";
}

// An append log takes the pages it filled out of the process's resident
// set as it grows: every byte appended must still reach the file, across
// appends of any size, a sync, and a log continued after a kept prefix.
TEST(FileSystem, AppendLogKeepsEveryByteOfALogLargerThanWhatStaysResident) {
    TempDir dir;
    IFileSystem& fs = IFileSystem::Default();
    const std::string path = dir / "log";
    std::string data(4u << 20, '\0');  // 4 MiB, of which the first log takes 2.5
    uint32_t seed = 7;
    // A linear congruential sequence, taking the top byte of each step, gives bytes that differ
    // from place to place, so a lost or misplaced piece would show.
    for (char& c : data) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);

    // Sizes just below and above 4096 and much larger pieces make appends start and end at many
    // different offsets; 3u << 19 is 1.5 MiB in one call.
    const size_t pieces[] = {1, 4095, 4097, 300000, 3u << 19, 8, 65536};
    // 5u << 19 = 2,621,440 bytes, which is 2.5 MiB.
    const size_t first = 5u << 19;
    size_t written = 0;
    {
        std::unique_ptr<IAppendLog> log;
        ASSERT_TRUE(fs.CreateAppendLog(path, &log).ok());
        // The piece sizes repeat in order, and min trims the last one so that exactly first bytes
        // are written.
        for (size_t i = 0; written < first; ++i) {
            const size_t n = std::min(pieces[i % std::size(pieces)], first - written);
            ASSERT_TRUE(log->Append(data.data() + written, n).ok());
            written += n;
            // A sync after the fourth append checks that syncing midway loses nothing.
            if (i == 3) ASSERT_TRUE(log->Sync().ok());
        }
    }
    const std::string kept = test::ReadFile(path);
    // The file may be longer than what was appended, so only its first first bytes are compared.
    ASSERT_GE(kept.size(), first);
    EXPECT_TRUE(kept.compare(0, first, data, 0, first) == 0);
    EXPECT_EQ(kept.find_first_not_of('\0', first), std::string::npos) << "the tail reads as zeros";

    {
        std::unique_ptr<IAppendLog> log;
        // Continuing at offset first writes the rest of the data right after the kept prefix.
        ASSERT_TRUE(fs.ContinueAppendLog(path, first, &log).ok());
        ASSERT_TRUE(log->Append(data.data() + first, data.size() - first).ok());
    }
    // The whole file equals the 4 MiB of data, so the continued log leaves no zeros after it.
    EXPECT_TRUE(test::ReadFile(path) == data);
}

TEST(Folder, ReachesChildrenWithoutFollowingLinksAndRefusesOtherNames) {
    using namespace std::string_literals;
    TempDir dir;
    test::WriteFile(dir / "outside/keep", "x");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "link").c_str()), 0);
    std::unique_ptr<IFolder> top, child;
    ASSERT_TRUE(IFileSystem::Default().OpenFolder(dir.path(), &top).ok());
    bool created = false;
    // With create set, OpenFolder makes a missing child and reports created; opening it again
    // finds it and reports false.
    ASSERT_TRUE(top->OpenFolder("made", true, &child, &created).ok());
    EXPECT_TRUE(created);
    ASSERT_TRUE(top->OpenFolder("made", true, &child, &created).ok());
    EXPECT_FALSE(created);
    EXPECT_EQ(child->Path(), dir / "made");

    // A link to a folder is refused as a folder whether or not create is set, and nothing is
    // created in its place.
    for (bool create : {false, true}) {
        SCOPED_TRACE(create);
        EXPECT_FALSE(top->OpenFolder("link", create, &child, &created).ok());
        EXPECT_FALSE(created);
    }
    std::unique_ptr<IFile> file;
    // Reading through a link is refused too, while StatChild describes the link itself.
    EXPECT_FALSE(top->OpenForRead("link", &file).ok());
    FileInfo info;
    ASSERT_TRUE(top->StatChild("link", &info).ok());
    EXPECT_TRUE(info.IsSymlink());

    // Each name must be a single component, so empty, ".", "..", a name with a slash and one with
    // a NUL byte are all kInvalid. The s suffix keeps the NUL inside the string.
    for (const std::string& name : {""s, "."s, ".."s, "outside/keep"s, "made\0/../link"s}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(top->OpenFolder(name, true, &child, nullptr).code(), errc::kInvalid);
        EXPECT_EQ(top->StatChild(name, &info).code(), errc::kInvalid);
        EXPECT_EQ(top->CreateSymlink("made", name).code(), errc::kInvalid);
    }
    // A link target containing a NUL is refused as well, and no link named "new" appears.
    EXPECT_EQ(top->CreateSymlink("made\0/../../etc"s, "new").code(), errc::kInvalid);
    EXPECT_FALSE(test::Exists(dir / "new"));
    // The folder behind the link keeps exactly its one file.
    EXPECT_EQ(test::Snapshot(dir / "outside"), (std::map<std::string, std::string>{{"keep", "x"}}));
}

// A folder that is held open stays the folder it was, even when its path is
// taken over by a link meanwhile: what is made through it lands in it.
TEST(Folder, WorkThroughAnOpenFolderStaysInItWhenItsPathBecomesALink) {
    TempDir dir;
    test::MakeDirs(dir / "outside");
    // 1,000,000,000 ns is one second, a time the later checks expect to find unchanged.
    test::SetMtimeNs(dir / "outside", 1000000000);
    test::MakeDirs(dir / "a");
    std::unique_ptr<IFolder> folder;
    ASSERT_TRUE(IFileSystem::Default().OpenFolder(dir / "a", &folder).ok());
    // The open folder is moved to b, and its old path becomes a link to outside.
    ASSERT_EQ(::rename((dir / "a").c_str(), (dir / "b").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "a").c_str()), 0);

    std::unique_ptr<IFile> file;
    // The file starts with no name in the held folder; LinkAsStagingInFolder then gives it a
    // staging name built from "f".
    ASSERT_TRUE(folder->CreateUnnamedFile(&file).ok());
    size_t written = 0;
    ASSERT_TRUE(file->Write("data", 4, &written).ok());
    std::string staged;
    ASSERT_TRUE(file->LinkAsStagingInFolder("f", &staged).ok());
    EXPECT_EQ(staged, ".kestrovane-f");
    ASSERT_TRUE(file->Close().ok());
    // The staged name is renamed to f inside the same held folder.
    ASSERT_TRUE(folder->Rename(staged, "f").ok());
    std::string temp;
    ASSERT_TRUE(folder->CreateTempFile(".t-", &temp, &file).ok());
    ASSERT_TRUE(file->Close().ok());
    ASSERT_TRUE(folder->CreateSymlink("f", "l").ok());
    // A second link with the same name reports IsExists.
    EXPECT_TRUE(folder->CreateSymlink("f", "l").IsExists());
    // 2,000,000,000 s with 0 ns is read back below as 2,000,000,000,000,000,000 ns.
    ASSERT_TRUE(folder->SetTimes({2000000000, 0}, {2000000000, 0}).ok());

    // Everything made through the handle is found under b, and outside is left empty with its time
    // unchanged.
    EXPECT_EQ(test::ReadFile(dir / "b/f"), "data");
    EXPECT_TRUE(test::Exists(dir / "b" + "/" + temp));
    EXPECT_EQ(test::MtimeNs(dir / "b"), 2000000000000000000);
    EXPECT_EQ(test::Snapshot(dir / "outside"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(test::MtimeNs(dir / "outside"), 1000000000);
}

// Join adds one slash, and Parent ignores a trailing slash and gives "" for the root. Extension is
// the text after the last dot of the final name only, so "/a.d/b" has none.
TEST(Path, JoinsAndSplits) {
    EXPECT_EQ(path::Join("/a/", "b"), "/a/b");
    EXPECT_EQ(path::Join("/", "b"), "/b");
    EXPECT_EQ(path::Parent("/a/b/"), "/a");
    EXPECT_EQ(path::Parent("/a"), "/");
    EXPECT_EQ(path::Parent("/"), "");
    EXPECT_EQ(path::FileName("/a/b.tar.gz"), "b.tar.gz");
    EXPECT_EQ(path::Extension("/a/b.tar.gz"), "gz");
    EXPECT_EQ(path::Extension("/a.d/b"), "");
    EXPECT_TRUE(path::IsInside("/a/b", "/a"));
    // IsInside compares whole components, so "/ab" is not inside "/a".
    EXPECT_FALSE(path::IsInside("/ab", "/a"));
    EXPECT_FALSE(path::IsInside("/A/b", "/a"));  // exact case, as Linux compares
}

}  // namespace
}  // namespace kv
