// Owner, group, extended attributes and POSIX ACLs through COPY and MOVE:
// round trips checked with getfattr and getfacl on real trees, and the one
// note per job that says what a target could not keep (a file system that
// refuses attributes, a user who may not give files away, a FAT32 drive).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "jobs/JobErrorLog.h"
#include "platform/Path.h"
#include "support/ExecutorFixture.h"
#include "support/FatImageMount.h"
#include "support/Shell.h"

namespace kv::test {
namespace {

// Everything getfattr shows of an entry (ACLs included), without the line
// naming it, so a source and its copy compare equal.
std::string AttributeDump(const std::string& path) {
    std::string out;
    Shell("cd " + Quote(path::Parent(path)) + " && getfattr -h -d -m - -e hex " +
              Quote(path::FileName(path)) + " 2>&1 | grep -v '^# file:'",
          &out);
    return out;
}

std::string Acl(const std::string& path) {
    std::string out;
    Shell("getfacl -p --omit-header " + Quote(path) + " 2>&1", &out);
    return out;
}

bool Sh(const std::string& command) {
    return Shell(command + " 2>&1") == 0;
}

// A tree whose file, folder and link carry attributes and ACLs of every
// kind a user may set.
void MakeAttributedTree(const std::string& root) {
    WriteFile(root + "/doc.txt", "text");
    WriteFile(root + "/sub/plain.bin", std::string(3000, 'p'));
    ASSERT_TRUE(Sh("ln -s doc.txt " + Quote(root + "/link")));
    ASSERT_TRUE(Sh("setfattr -n user.comment -v 'first draft' " + Quote(root + "/doc.txt")));
    ASSERT_TRUE(Sh("setfattr -n user.binary -v 0x00ff10 " + Quote(root + "/doc.txt")));
    ASSERT_TRUE(Sh("setfacl -m u:nobody:rw " + Quote(root + "/doc.txt")));
    ASSERT_TRUE(Sh("setfattr -n user.folder -v yes " + Quote(root + "/sub")));
    ASSERT_TRUE(Sh("setfacl -m u:nobody:rx -d -m u:nobody:r " + Quote(root + "/sub")));
}

bool UserAttributesWork(const std::string& folder) {
    const std::string probe = folder + "/.attribute-probe";
    WriteFile(probe, "");
    const bool works = Sh("setfattr -n user.probe -v 1 " + Quote(probe) +
                          " && setfacl -m u:nobody:r " + Quote(probe));
    ::unlink(probe.c_str());
    return works;
}

using KeepAttributes = ExecutorFixture;

TEST_F(KeepAttributes, CopyAndMoveKeepAttributesAndAcls) {
    if (!UserAttributesWork(dir.path()))
        GTEST_SKIP() << "no user attributes or ACLs in " << dir.path();
    // /dev/shm is another file system (tmpfs) on most machines: a MOVE from
    // there copies for real.
    const std::string shm = "/dev/shm/kv-attribute-test-" + std::to_string(::getpid());
    struct RemoveShm {
        std::string path;
        ~RemoveShm() { Shell("rm -rf " + Quote(path)); }
    } removeShm{shm};
    const bool shmWorks = Sh("mkdir -p " + Quote(shm)) && UserAttributesWork(shm);

    struct Case {
        const char* name;
        JobOperation operation;
        bool renameMoves;
        bool fromShm;
        bool backup;
    };
    const Case cases[] = {{"copy", JobOperation::COPY, true, false, false},
                          {"copy with a backup drive", JobOperation::COPY, true, false, true},
                          {"move by copying", JobOperation::MOVE, false, false, false},
                          {"move across file systems", JobOperation::MOVE, true, true, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fromShm && !shmWorks) continue;
        const std::string root =
            c.fromShm ? shm + "/" + std::to_string(n) : dir / std::to_string(n);
        const std::string from = root + "/tree";
        const std::string to = dir / ("out" + std::to_string(n));
        MakeAttributedTree(from);
        const std::string fileAttributes = AttributeDump(from + "/doc.txt");
        const std::string fileAcl = Acl(from + "/doc.txt");
        const std::string folderAttributes = AttributeDump(from + "/sub");
        const std::string folderAcl = Acl(from + "/sub");
        const int64_t folderTime = MtimeNs(from + "/sub");
        ASSERT_NE(fileAttributes.find("user.comment"), std::string::npos) << fileAttributes;
        ASSERT_NE(folderAcl.find("default:user:nobody:r--"), std::string::npos) << folderAcl;
        renameMoves = c.renameMoves;
        CJob job = MakeJob(c.operation, {from}, to);
        job.id = "ATTR" + std::to_string(n++);
        std::vector<std::string> copies{to + "/tree"};
        if (c.backup) {
            volumeTable = std::make_unique<FixedVolumeTable>(
                std::vector<std::string>{dir.path(), dir / "bak"});
            job.backup = dir / "bak";
            copies.push_back(dir / "bak" + to.substr(dir.path().size()) + "/tree");
        }

        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_TRUE(ErrorEntries(data, job).empty());
        for (const std::string& copy : copies) {
            SCOPED_TRACE(copy);
            EXPECT_EQ(ReadFile(copy + "/doc.txt"), "text");
            EXPECT_EQ(AttributeDump(copy + "/doc.txt"), fileAttributes);
            EXPECT_EQ(Acl(copy + "/doc.txt"), fileAcl);
            EXPECT_EQ(AttributeDump(copy + "/sub"), folderAttributes);
            EXPECT_EQ(Acl(copy + "/sub"), folderAcl);
            // The folder's default ACL came last: its files keep their own.
            EXPECT_EQ(AttributeDump(copy + "/sub/plain.bin"), "");
            EXPECT_EQ(MtimeNs(copy + "/sub"), folderTime);
        }
        EXPECT_EQ(Exists(from + "/doc.txt"), c.operation == JobOperation::COPY);
    }
}

// A copy that already holds attributes the source lacks (an earlier copy's,
// or ACLs inherited from the target folder) loses them.
TEST_F(KeepAttributes, StaleAndInheritedAttributesGo) {
    if (!UserAttributesWork(dir.path())) GTEST_SKIP() << "no user attributes or ACLs";
    WriteFile(src + "/f", "new contents");
    ASSERT_TRUE(Sh("setfattr -n user.kept -v 1 " + Quote(src + "/f")));
    WriteFile(dst + "/f", "old");
    ASSERT_TRUE(Sh("setfattr -n user.stale -v 1 " + Quote(dst + "/f")));
    ASSERT_TRUE(Sh("setfacl -d -m u:nobody:rwx " + Quote(dst)));
    CJob job = MakeJob(JobOperation::COPY, {src + "/f", src + "/g"}, dst);
    WriteFile(src + "/g", "inherits nothing");

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(ReadFile(dst + "/f"), "new contents");
    EXPECT_EQ(AttributeDump(dst + "/f"), AttributeDump(src + "/f"));
    EXPECT_EQ(AttributeDump(dst + "/g"), "") << "the inherited ACL is not the source's";
}

// As root, owner and group of files, folders and links are kept.
TEST_F(KeepAttributes, OwnerAndGroupAreKeptByRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser gives files away";
    WriteFile(src + "/tree/f", "owned");
    ASSERT_TRUE(Sh("ln -s f " + Quote(src + "/tree/link")));
    ASSERT_EQ(::lchown((src + "/tree/f").c_str(), 12345, 23456), 0);
    ASSERT_EQ(::lchown((src + "/tree/link").c_str(), 12346, 23457), 0);
    ASSERT_EQ(::lchown((src + "/tree").c_str(), 12347, 23458), 0);
    CJob job = MakeJob(JobOperation::COPY, {src + "/tree"}, dst);

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    struct Expected {
        const char* name;
        uid_t owner;
        gid_t group;
    };
    for (const Expected& e : {Expected{"f", 12345, 23456}, Expected{"link", 12346, 23457},
                              Expected{"", 12347, 23458}}) {
        SCOPED_TRACE(e.name);
        struct stat st {};
        ASSERT_EQ(::lstat((dst + "/tree/" + e.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, e.owner);
        EXPECT_EQ(st.st_gid, e.group);
    }
    EXPECT_TRUE(ErrorEntries(data, job).empty());
}

// A target that refuses what the sources carry still gets every file, and
// the job's error list says once, naming everything that was not kept
// there, without failing an item; a stopped and resumed run continues the
// same note.
TEST_F(KeepAttributes, WhatATargetCannotKeepIsNotedOncePerJob) {
    if (!UserAttributesWork(dir.path())) GTEST_SKIP() << "no user attributes or ACLs";
    const bool root = ::geteuid() == 0;
    for (int i = 0; i < 4; ++i) {
        const std::string name = dir.path() + "/src/tree/f" + std::to_string(i);
        WritePatternFile(name, 3000, i);
        ASSERT_TRUE(Sh("setfattr -n user.a" + std::to_string(i % 2) + " -v x " + Quote(name)));
        if (root) {
            ASSERT_EQ(::chown(name.c_str(), 4242, 4343), 0);
        }
    }
    struct Case {
        const char* name;
        FsCall call;
        int code;
        std::vector<std::string> notes;
    };
    const std::string where = dst;
    std::vector<Case> cases = {
        {"attributes not supported",
         FsCall::kSetAttribute,
         EOPNOTSUPP,
         {"Extended attributes (user.a0, user.a1) could not be kept on " + where +
          ": the drive does not support them"}},
    };
    if (root) {
        cases.push_back({"owner refused",
                         FsCall::kSetOwner,
                         EPERM,
                         {"Ownership (owner, group) could not be kept on " + where +
                          ": the system did not permit it"}});
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell("rm -rf " + Quote(dst));
        fs.Reset();
        fs.Fail(c.call, dst + "/", c.code);
        bufferSize = 1000;
        CJob job = MakeJob(JobOperation::COPY, {src + "/tree"}, dst);
        job.id = "NOTE" + std::to_string(n++);
        // Stopped after the first file: its note is written, and the resumed
        // run adds the other attribute to it.
        int files = 0;
        fs.OnWrites(dst + "/tree/", 3, [&] {
            if (++files == 1) running->RequestStop();
        });
        ASSERT_EQ(Run(job), -3);
        ASSERT_EQ(ErrorEntries(data, job).size(), 1u);

        fs.OnWrites("", 0, {});
        ASSERT_EQ(Run(job), 0) << job.status.last_error;
        EXPECT_EQ(job.status.error_files, 0);
        EXPECT_EQ(Snapshot(dst + "/tree"), Snapshot(src + "/tree"));
        const std::vector<JobErrorEntry> notes = ErrorEntries(data, job);
        ASSERT_EQ(notes.size(), c.notes.size());
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].path, where);
            EXPECT_EQ(notes[i].message, c.notes[i]);
        }
    }
}

// A FAT32 drive keeps no attributes and no owners: the data arrives, the
// job finishes, and one note names what was not kept.
TEST_F(KeepAttributes, Fat32TargetGetsTheDataAndOneNote) {
    if (!UserAttributesWork(dir.path())) GTEST_SKIP() << "no user attributes or ACLs";
    const std::string mount = dir / "fat";
    FatImageMount fat(dir / "fat.img", mount);
    if (!fat.Mounted()) GTEST_SKIP() << fat.Reason();
    MakeAttributedTree(src + "/tree");
    ::unlink((src + "/tree/link").c_str());  // FAT has no links
    renameMoves = false;
    CJob job = MakeJob(JobOperation::MOVE, {src + "/tree"}, mount);

    ASSERT_EQ(Run(job), 0) << job.status.last_error;
    EXPECT_EQ(job.status.error_files, 0);
    EXPECT_EQ(ReadFile(mount + "/tree/doc.txt"), "text");
    EXPECT_EQ(ReadFile(mount + "/tree/sub/plain.bin"), std::string(3000, 'p'));
    EXPECT_FALSE(Exists(src + "/tree"));
    const std::vector<JobErrorEntry> notes = ErrorEntries(data, job);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].path, mount);
    for (const char* name : {"user.comment", "user.binary", "system.posix_acl_access",
                             "user.folder", "system.posix_acl_default"}) {
        EXPECT_NE(notes[0].message.find(name), std::string::npos) << name;
    }
    EXPECT_NE(notes[0].message.find("could not be kept on " + mount + ": "), std::string::npos)
        << notes[0].message;
    std::cout << "FAT32 note: " << notes[0].message << "\n";
}

}  // namespace
}  // namespace kv::test
