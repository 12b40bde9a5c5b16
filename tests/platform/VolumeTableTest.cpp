// The drive of a path, the backup path of a path and reading the mount table.

#include <gtest/gtest.h>

#include "platform/VolumeTable.h"

namespace kv {
namespace {

// Checks how a mount table is read and how a path is mapped to its drive and onto another drive's
// root, using a fixed mountinfo text and a table built from plain folders.
constexpr char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:5 / /proc rw,nosuid - proc proc rw\n"
    "24 22 8:17 / /media/backup rw - ext4 /dev/sdb1 rw\n"
    "25 22 8:33 / /media/my\\040disk rw shared:7 - vfat /dev/sdc1 rw\n"
    "26 22 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "27 22 0:41 / /mnt/share rw - cifs //server/share rw\n"
    "garbage line\n";

// The garbage line is skipped, leaving six volumes, and \040 in a mount point reads as a space; of
// those six the proc and tmpfs entries are not user drives, while the cifs share is.
TEST(VolumeTable, ReadsMountInfoWithEscapes) {
    MountInfoVolumeTable table{std::string_view(kMountInfo)};
    ASSERT_EQ(table.Volumes().size(), 6u);
    EXPECT_EQ(table.Volumes()[3].mountPoint, "/media/my disk");
    EXPECT_EQ(table.Volumes()[3].fsType, "vfat");
    std::vector<std::string> drives;
    for (const Volume& v : table.UserDrives()) drives.push_back(v.mountPoint);
    EXPECT_EQ(drives,
              (std::vector<std::string>{"/", "/media/backup", "/media/my disk", "/mnt/share"}));
}

TEST(VolumeTable, DriveOfAndBackupPaths) {
    MountInfoVolumeTable table{std::string_view(kMountInfo)};
    struct Case {
        const char* path;
        const char* drive;
        const char* onBackup;  // ReplaceDrive(path, "/media/backup")
    };
    // DriveOf picks the longest mount point that matches whole path components, so /media/my
    // diskette falls to /; ReplaceDrive swaps that prefix for the backup root, with / itself
    // mapping to the bare root.
    const Case cases[] = {
        {"/home/ann/Photos/a.jpg", "/", "/media/backup/home/ann/Photos/a.jpg"},
        {"/media/my disk/x/y", "/media/my disk", "/media/backup/x/y"},
        {"/media/my diskette/z", "/",
         "/media/backup/media/my diskette/z"},  // whole components only
        {"/media/backup", "/media/backup", "/media/backup"},
        {"/", "/", "/media/backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(table.DriveOf(c.path), c.drive);
        EXPECT_EQ(table.ReplaceDrive(c.path, "/media/backup"), c.onBackup);
    }
}

TEST(VolumeTable, FixedTableDeclaresFoldersAsDrives) {
    // The trailing slash of the second folder is dropped, and a path under neither folder falls
    // back to /.
    FixedVolumeTable table({"/tmp/t/vol", "/tmp/t/bak/"});
    EXPECT_EQ(table.DriveOf("/tmp/t/vol/a/b"), "/tmp/t/vol");
    EXPECT_EQ(table.ReplaceDrive("/tmp/t/vol/a/b", "/tmp/t/bak"), "/tmp/t/bak/a/b");
    EXPECT_EQ(table.DriveOf("/tmp/t/other"), "/");
}

}  // namespace
}  // namespace kv
