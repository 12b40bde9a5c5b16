#pragma once
// IVolumeTable lists the mount points ("drives") of the system. The drive of
// a path is the longest mount point that holds it; the backup path of a path
// keeps its place relative to that mount point but moves it onto the backup
// drive. MountInfoVolumeTable reads /proc/self/mountinfo; FixedVolumeTable
// lets tests and tools declare plain folders as drives. Implementations are
// immutable after construction and safe to share between threads.

#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct Volume {
    std::string mountPoint;  // e.g. "/" or "/media/backup"
    std::string fsType;      // e.g. "ext4"; empty when unknown
    std::string source;      // the device or share, e.g. "/dev/sdb1"
};

class IVolumeTable {
  public:
    virtual ~IVolumeTable() = default;
    // Every mount point, in mount-table order (pseudo file systems included).
    virtual const std::vector<Volume>& Volumes() const = 0;

    // The mount point that holds path: the longest mount-point prefix; "/" when
    // nothing else matches.
    std::string DriveOf(std::string_view path) const;
    // path moved from its own drive onto drive, keeping its place below it:
    // drive "/media/backup", path "/home/a.jpg" on "/" -> "/media/backup/home/a.jpg".
    std::string ReplaceDrive(std::string_view path, std::string_view drive) const;
    // The drives a user can pick: mounted file systems backed by a device or a
    // network share, without pseudo file systems.
    std::vector<Volume> UserDrives() const;
};

// The system's mount table, read once at construction.
class MountInfoVolumeTable final : public IVolumeTable {
  public:
    MountInfoVolumeTable();
    explicit MountInfoVolumeTable(std::string_view mountinfoText);
    const std::vector<Volume>& Volumes() const override { return volumes_; }

    // Decodes the octal escapes (\040 for a blank) of a mountinfo field.
    static std::string DecodeField(std::string_view field);

  private:
    void ParseText(std::string_view text);
    std::vector<Volume> volumes_;
};

// A volume table given by a list of folders; "/" is always present.
class FixedVolumeTable final : public IVolumeTable {
  public:
    explicit FixedVolumeTable(const std::vector<std::string>& mountPoints);
    const std::vector<Volume>& Volumes() const override { return volumes_; }

  private:
    std::vector<Volume> volumes_;
};

}  // namespace kv
