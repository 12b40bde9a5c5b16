/*
 * Tests CTrashCan moving files and folders into a trash. It covers the home trash under the data
 * folder given in TrashFacts, numbered free names when names clash, percent-encoded paths in info
 * files, the per-drive trash picked by what a drive's top folder holds, and the paths it refuses.
 * TwoDriveFileSystem wraps the default file system so one subtree looks like a second device,
 * which lets the drive tests run without mounting anything. FactsFor fixes the user id, data
 * folder and deletion time, so InfoText can predict every info file byte for byte. The last test
 * mounts a real tmpfs only when the process is allowed to.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/Path.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"
#include "trash/TrashCan.h"

namespace kv {
namespace {

using test::Exists;
using test::MakeDirs;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every trash built by FactsFor reports this deletion time, so the info files the tests expect
// match exactly whenever the tests run.
constexpr char kDate[] = "2024-03-05T07:08:09";

// The real file system, except that everything at and below mount_ reports
// another device and renames between the two sides fail as they do between
// two mounts: the drive logic without mounting anything.
class TwoDriveFileSystem final : public IFileSystem {
  public:
    // mount_ is the top of the simulated second drive, and every path that path::IsInside places
    // under it counts as being on that drive.
    explicit TwoDriveFileSystem(std::string mount) : mount_(std::move(mount)) {}
    // Folders created below this path fail (a drive the user cannot write).
    std::string readOnly;

    // Adding 1000 to the real device number gives a number that can never equal the real one.
    // Paths under mount_ therefore look like another device than the data folder, even though both
    // sit in the same temp folder.
    Status Stat(const std::string& p, FileInfo* info) override {
        Status s = base_.Stat(p, info);
        if (s.ok() && OnMount(p)) info->device += 1000;
        return s;
    }
    Status ListDirectory(const std::string& p, std::vector<DirEntry>* e) override {
        return base_.ListDirectory(p, e);
    }
    // An empty readOnly turns the check off. Otherwise any folder created inside it fails with
    // access denied, which gives a drive that cannot hold a trash folder.
    Status CreateDirectory(const std::string& p) override {
        if (!readOnly.empty() && path::IsInside(p, readOnly))
            return Status::FromErrno(errc::kAccessDenied);
        return base_.CreateDirectory(p);
    }
    Status RemoveDirectory(const std::string& p) override { return base_.RemoveDirectory(p); }
    Status RemoveFile(const std::string& p) override { return base_.RemoveFile(p); }
    // A rename with one side under mount_ and the other outside it fails with the cross-device
    // error a kernel gives between two mounts. So a file on the simulated drive cannot just be
    // renamed into the home trash.
    Status Rename(const std::string& from, const std::string& to) override {
        if (OnMount(from) != OnMount(to)) return Status::FromErrno(errc::kCrossDevice);
        return base_.Rename(from, to);
    }
    // Same cross-device rule for the rename that refuses to overwrite its target.
    Status RenameNoReplace(const std::string& from, const std::string& to) override {
        if (OnMount(from) != OnMount(to)) return Status::FromErrno(errc::kCrossDevice);
        return base_.RenameNoReplace(from, to);
    }
    Status SetTimes(const std::string& p, const FileTime& a, const FileTime& m) override {
        return base_.SetTimes(p, a, m);
    }
    Status SetMode(const std::string& p, uint32_t mode) override { return base_.SetMode(p, mode); }
    Status ReadLink(const std::string& p, std::string* target) override {
        return base_.ReadLink(p, target);
    }
    Status CreateSymlink(const std::string& target, const std::string& link) override {
        return base_.CreateSymlink(target, link);
    }
    Status OpenForRead(const std::string& p, std::unique_ptr<IFile>* file) override {
        return base_.OpenForRead(p, file);
    }
    Status OpenForWrite(const std::string& p, WriteMode mode,
                        std::unique_ptr<IFile>* file) override {
        return base_.OpenForWrite(p, mode, file);
    }
    Status CreateTempFile(const std::string& folder, std::string_view prefix, std::string* p,
                          std::unique_ptr<IFile>* file) override {
        return base_.CreateTempFile(folder, prefix, p, file);
    }
    Status SyncDirectory(const std::string& p) override { return base_.SyncDirectory(p); }

  private:
    bool OnMount(const std::string& p) const { return path::IsInside(p, mount_); }
    // Every call not redirected above reaches the process's default file system, which holds the
    // real files under the temp folder.
    IFileSystem& base_ = IFileSystem::Default();
    std::string mount_;
};

// Uses the real user id so per-user folder names such as .Trash-<uid> match what Uid returns. The
// home trash then lives at dataHome + "/Trash".
TrashFacts FactsFor(const std::string& dataHome) {
    TrashFacts facts;
    facts.userId = static_cast<uint32_t>(::getuid());
    facts.dataHome = dataHome;
    facts.deletionDate = [] { return std::string(kDate); };
    return facts;
}

// The caller passes the path already encoded: absolute for the home trash, relative to the drive's
// top for a drive trash.
std::string InfoText(const std::string& encodedPath) {
    return std::string("[Trash Info]\nPath=") + encodedPath + "\nDeletionDate=" + kDate + "\n";
}

// lstat reports a symlink's own mode rather than its target's. The 07777 mask keeps the
// permission, setuid, setgid and sticky bits, so the result compares directly with 0700.
uint32_t ModeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::string Uid() {
    return std::to_string(::getuid());
}

// A single file and then a whole folder tree are moved. Each must vanish from its source and
// arrive intact under files, with an info file named after the stored name plus .trashinfo.
TEST(TrashCan, HomeTrashTakesFilesAndWholeFoldersWithTheirInfoFirst) {
    TempDir dir;
    const std::string home = dir / "data";
    WriteFile(dir / "work/notes.txt", "notes");
    WriteFile(dir / "work/album/a.jpg", "a");
    WriteFile(dir / "work/album/deep/b.jpg", "b");
    CTrashCan trash(IFileSystem::Default(), FactsFor(home));
    std::string message;

    ASSERT_TRUE(trash.MoveToTrash(dir / "work/notes.txt", &message).ok()) << message;
    ASSERT_TRUE(trash.MoveToTrash(dir / "work/album", &message).ok()) << message;

    const std::string can = home + "/Trash";
    EXPECT_FALSE(Exists(dir / "work/notes.txt"));
    EXPECT_FALSE(Exists(dir / "work/album"));
    EXPECT_EQ(ReadFile(can + "/files/notes.txt"), "notes");
    EXPECT_EQ(ReadFile(can + "/files/album/deep/b.jpg"), "b");
    EXPECT_EQ(ReadFile(can + "/info/notes.txt.trashinfo"),
              InfoText(CTrashCan::EncodePath(dir / "work/notes.txt")));
    EXPECT_EQ(ReadFile(can + "/info/album.trashinfo"),
              InfoText(CTrashCan::EncodePath(dir / "work/album")));
    // The empty string checks the trash folder itself. It and both subfolders must be 0700, with
    // no group or other bits set.
    for (const char* folder : {"", "/files", "/info"}) EXPECT_EQ(ModeOf(can + folder), 0700u);
    // Nothing but the two info files: no pending file is left behind.
    std::vector<DirEntry> entries;
    ASSERT_TRUE(IFileSystem::Default().ListDirectory(can + "/info", &entries).ok());
    EXPECT_EQ(entries.size(), 2u);
}

TEST(TrashCan, SameNamesGetFreeNamesAndAnEntryWithoutInfoIsLeftAlone) {
    TempDir dir;
    const std::string can = dir / "data/Trash";
    // Another program left an entry without its info file under the third name.
    WriteFile(can + "/files/report.3.txt", "stranger");
    MakeDirs(can + "/info");
    struct Case {
        std::string source;
        std::string stored;
    };
    // Worked sequence: the first report.txt keeps its name and the second gets report.2.txt.
    // report.3.txt already exists under files, even though it has no info file, so the third
    // report gets report.4.txt. A leading dot is not an extension, so the second .profile becomes
    // .profile.2.
    const std::vector<Case> cases = {
        {dir / "one/report.txt", "report.txt"},     {dir / "two/report.txt", "report.2.txt"},
        {dir / "three/report.txt", "report.4.txt"}, {dir / "one/.profile", ".profile"},
        {dir / "two/.profile", ".profile.2"},
    };
    // Each source holds its own path as content, so reading a stored file shows which source
    // landed under which name.
    for (const Case& c : cases) WriteFile(c.source, c.source);
    CTrashCan trash(IFileSystem::Default(), FactsFor(dir / "data"));
    for (const Case& c : cases) {
        std::string message;
        ASSERT_TRUE(trash.MoveToTrash(c.source, &message).ok()) << message;
        EXPECT_EQ(ReadFile(can + "/files/" + c.stored), c.source);
        EXPECT_EQ(ReadFile(can + "/info/" + c.stored + ".trashinfo"),
                  InfoText(CTrashCan::EncodePath(c.source)));
    }
    // The stranger's entry keeps its content and gains no info file.
    EXPECT_EQ(ReadFile(can + "/files/report.3.txt"), "stranger");
    EXPECT_FALSE(Exists(can + "/info/report.3.txt.trashinfo"));
}

TEST(TrashCan, PathsArePercentEncodedAndDecodeBackByteForByte) {
    struct Case {
        std::string path;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {"/home/u/plain-name_1.txt~", "/home/u/plain-name_1.txt~"},
        {"/home/u/with blank", "/home/u/with%20blank"},
        {"/home/u/100%#?.txt", "/home/u/100%25%23%3F.txt"},
        {"/home/u/caf\xC3\xA9", "/home/u/caf%C3%A9"},
        {"/home/u/line\nbreak", "/home/u/line%0Abreak"},
        {"/home/u/latin1-\xE9", "/home/u/latin1-%E9"},
    };
    // Letters, digits, '-', '_', '.', '~' and '/' pass through unchanged. Space, '%', '#', '?', a
    // newline and each byte of a UTF-8 or Latin-1 character become %XX in uppercase hex. Because
    // the lone Latin-1 byte E9 is encoded as a byte, a path that is not valid UTF-8 still decodes
    // back exactly.
    for (const Case& c : cases) {
        EXPECT_EQ(CTrashCan::EncodePath(c.path), c.encoded);
        EXPECT_EQ(CTrashCan::DecodePath(c.encoded), c.path);
    }
    // A '%' without two hex digits after it decodes as itself: both the cut-off %2 and %zz come
    // back unchanged.
    EXPECT_EQ(CTrashCan::DecodePath("/a%2"), "/a%2");
    EXPECT_EQ(CTrashCan::DecodePath("/a%zz"), "/a%zz");
}

TEST(TrashCan, NumberedNamesKeepTheExtensionAndFitTheNameLimit) {
    // The number goes before the last extension only, so a.tar.gz with 2 gives a.tar.2.gz.
    EXPECT_EQ(CTrashCan::NumberedName("a.tar.gz", 2), "a.tar.2.gz");
    EXPECT_EQ(CTrashCan::NumberedName("noext", 3), "noext.3");
    // A 244-byte name. Each result must leave 10 bytes under 255 for the .trashinfo suffix, so the
    // stem is cut while .txt is kept. With n=1000 the marker .1000 adds five bytes, and the name
    // must still fit.
    const std::string longName = std::string(240, 'x') + ".txt";
    for (int n : {1, 2, 1000}) {
        const std::string name = CTrashCan::NumberedName(longName, n);
        EXPECT_LE(name.size() + 10, 255u) << n;
        EXPECT_EQ(name.substr(name.size() - 4), ".txt");
    }
    // A cut never splits a character.
    std::string wide;
    // 130 two-byte é characters make 260 bytes. With .2 taking two of the 245 allowed bytes, 243
    // remain, an odd count, so a cut at the byte limit would leave a lone lead byte. Finding 0xA9,
    // a second byte, right before .2 shows the cut ended on a whole character.
    for (int i = 0; i < 130; ++i) wide += "\xC3\xA9";
    const std::string cut = CTrashCan::NumberedName(wide, 2);
    EXPECT_LE(cut.size(), 245u);
    EXPECT_EQ(cut.substr(cut.size() - 2), ".2");
    EXPECT_EQ(static_cast<unsigned char>(cut[cut.size() - 3]), 0xA9);
}

// Which trash a file on another drive goes to, by what its top folder holds.
TEST(TrashCan, OtherDrivesUseTheirOwnTopFolderTrash) {
    // Only a real, sticky .Trash folder at the drive's top is used, through a per-uid subfolder
    // inside it. A missing .Trash, a non-sticky one and a symlink, even to a sticky folder, all
    // fall back to .Trash-<uid> at the top.
    enum class Shared { kNone, kSticky, kNotSticky, kLinkToSticky };
    struct Case {
        const char* what;
        Shared shared;
        std::string folder;  // relative to the drive's top
    };
    const std::vector<Case> cases = {
        {"no .Trash", Shared::kNone, ".Trash-" + Uid()},
        {"sticky .Trash", Shared::kSticky, ".Trash/" + Uid()},
        {".Trash without the sticky bit", Shared::kNotSticky, ".Trash-" + Uid()},
        {".Trash as a link", Shared::kLinkToSticky, ".Trash-" + Uid()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string mount = dir / "media/usb";
        WriteFile(mount + "/photos/day one.jpg", "jpg");
        MakeDirs(dir / "data");
        if (c.shared == Shared::kSticky || c.shared == Shared::kNotSticky) {
            MakeDirs(mount + "/.Trash");
            ::chmod((mount + "/.Trash").c_str(), c.shared == Shared::kSticky ? 01777 : 0777);
        } else if (c.shared == Shared::kLinkToSticky) {
            MakeDirs(mount + "/elsewhere");
            ::chmod((mount + "/elsewhere").c_str(), 01777);
            ASSERT_EQ(::symlink("elsewhere", (mount + "/.Trash").c_str()), 0);
        }
        // The home data folder lies outside mount_, so this file system reports it on another
        // device than the file being moved.
        TwoDriveFileSystem fs(mount);
        CTrashCan trash(fs, FactsFor(dir / "data"));
        std::string message;
        ASSERT_TRUE(trash.MoveToTrash(mount + "/photos/day one.jpg", &message).ok()) << message;
        const std::string can = mount + "/" + c.folder;
        EXPECT_EQ(ReadFile(can + "/files/day one.jpg"), "jpg");
        // Relative to the drive's top, so the drive can move between mount points.
        EXPECT_EQ(ReadFile(can + "/info/day one.jpg.trashinfo"), InfoText("photos/day%20one.jpg"));
        // The per-user folder is 0700 both when it sits inside a shared .Trash and when it stands
        // alone.
        EXPECT_EQ(ModeOf(can), 0700u);
        EXPECT_FALSE(Exists(dir / "data/Trash/files/day one.jpg"));
    }
}

// In both cases the drive has no usable trash: either a regular file occupies the .Trash-<uid>
// path, or every folder creation under the mount fails. The move must fail, name the path, say
// nothing was deleted, and not fall back to the home trash.
TEST(TrashCan, ADriveWithoutAUsableTrashKeepsTheFileAndSaysSo) {
    struct Case {
        const char* what;
        bool blockedByFile;  // else the drive refuses new folders
    };
    for (const Case& c : {Case{"a file named like the trash folder", true},
                          Case{"a drive that refuses new folders", false}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string mount = dir / "media/ro";
        WriteFile(mount + "/keep.txt", "keep");
        if (c.blockedByFile) WriteFile(mount + "/.Trash-" + Uid(), "not a folder");
        TwoDriveFileSystem fs(mount);
        if (!c.blockedByFile) fs.readOnly = mount;
        CTrashCan trash(fs, FactsFor(dir / "data"));

        std::string message;
        Status s = trash.MoveToTrash(mount + "/keep.txt", &message);
        EXPECT_FALSE(s.ok());
        EXPECT_NE(message.find(mount + "/keep.txt: no trash on this drive"), std::string::npos)
            << message;
        EXPECT_NE(message.find("it was not deleted"), std::string::npos) << message;
        EXPECT_EQ(ReadFile(mount + "/keep.txt"), "keep");
        // Never copied to the home trash on the other drive.
        EXPECT_FALSE(Exists(dir / "data/Trash/files/keep.txt"));

        // The top folder of a drive itself is never trashed.
        message.clear();
        EXPECT_FALSE(trash.MoveToTrash(mount, &message).ok());
        EXPECT_TRUE(Exists(mount + "/keep.txt"));
    }
}

// The first move creates the trash. After that, the trashed entry, the trash folder and the data
// folder holding it are each refused, with the message naming the path and the path left in place.
TEST(TrashCan, RefusesTheTrashItselfAndWhatHoldsIt) {
    TempDir dir;
    WriteFile(dir / "data/file.txt", "x");
    CTrashCan trash(IFileSystem::Default(), FactsFor(dir / "data"));
    std::string message;
    ASSERT_TRUE(trash.MoveToTrash(dir / "data/file.txt", &message).ok()) << message;
    for (const std::string& p :
         {dir / "data/Trash/files/file.txt", dir / "data/Trash", dir / "data"}) {
        message.clear();
        EXPECT_FALSE(trash.MoveToTrash(p, &message).ok()) << p;
        EXPECT_NE(message.find(p), std::string::npos) << message;
        EXPECT_TRUE(Exists(p));
    }
}

TEST(TrashCan, AKillBetweenInfoAndMoveLeavesNothingOnceTheStepIsRedone) {
    TempDir dir;
    const std::string can = dir / "data/Trash";
    const std::string victim = dir / "work/a.txt";
    WriteFile(victim, "a");
    WriteFile(dir / "work/b.txt", "b");
    // The state a run killed between the two steps leaves: the info file of
    // a.txt without its entry, and a pending info file not yet named; also
    // the unfinished info file of another path, which is not this step's.
    WriteFile(can + "/info/a.txt.trashinfo", InfoText(CTrashCan::EncodePath(victim)));
    WriteFile(can + "/info/.kestrovane-trashinfo-x1y2z3", "[Trash Info]\n");
    WriteFile(can + "/info/b.txt.trashinfo", InfoText(CTrashCan::EncodePath(dir / "work/b.txt")));
    MakeDirs(can + "/files");

    CTrashCan trash(IFileSystem::Default(), FactsFor(dir / "data"));
    // This is called before the redone move. Afterwards the stale info file is reused as
    // a.txt.trashinfo rather than a.2.txt being taken, and the pending unnamed file is gone.
    // b.txt's info file, which records another path, survives.
    trash.ForgetUnfinished(victim);
    std::string message;
    ASSERT_TRUE(trash.MoveToTrash(victim, &message).ok()) << message;

    EXPECT_EQ(ReadFile(can + "/files/a.txt"), "a");
    EXPECT_EQ(ReadFile(can + "/info/a.txt.trashinfo"), InfoText(CTrashCan::EncodePath(victim)));
    EXPECT_FALSE(Exists(can + "/info/a.2.txt.trashinfo"));
    EXPECT_FALSE(Exists(can + "/info/.kestrovane-trashinfo-x1y2z3"));
    EXPECT_TRUE(Exists(can + "/info/b.txt.trashinfo"));

    // An info file whose entry did arrive (killed after the move) is kept.
    trash.ForgetUnfinished(dir / "work/b.txt");
    // a.txt now has its entry under files, and forgetting a different path leaves its info file
    // alone.
    EXPECT_TRUE(Exists(can + "/info/a.txt.trashinfo"));
}

// A real second file system, when the test may mount one (root in a
// container that allows it).
TEST(TrashCan, TmpfsMountGetsItsOwnTrash) {
    TempDir dir;
    const std::string mount = dir / "mnt";
    MakeDirs(mount);
    // Mounting needs privileges, so a failure skips the test and reports errno instead of failing
    // it.
    if (::mount("kvtrash", mount.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (errno " << errno << ")";
    WriteFile(mount + "/sub/file.bin", "data");
    CTrashCan trash(IFileSystem::Default(), FactsFor(dir / "data"));
    std::string message;
    // Results are read before unmounting and asserted only afterwards. A failed ASSERT returns
    // early and would otherwise leave the tmpfs mounted.
    const bool ok = trash.MoveToTrash(mount + "/sub", &message).ok();
    const std::string can = mount + "/.Trash-" + Uid();
    const std::string stored = ok ? ReadFile(can + "/files/sub/file.bin") : std::string();
    const std::string info = ok ? ReadFile(can + "/info/sub.trashinfo") : std::string();
    ::umount2(mount.c_str(), MNT_DETACH);
    ASSERT_TRUE(ok) << message;
    EXPECT_EQ(stored, "data");
    // The info path is relative to the tmpfs top, so moving the folder sub records just "sub".
    EXPECT_EQ(info, InfoText("sub"));
}

}  // namespace
}  // namespace kv
