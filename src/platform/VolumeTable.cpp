/*
 * Answers drive questions from a list of Volume entries. DriveOf picks the longest mount point
 * holding a path, ReplaceDrive rebases a path from that drive onto another, and UserDrives drops
 * pseudo file systems and mounts with no device or share behind them. MountInfoVolumeTable fills
 * its list by splitting /proc/self/mountinfo lines into fields and decoding their octal escapes.
 * FixedVolumeTable builds its list from given folders, with "/" first. Both fill volumes_ only in
 * their constructors.
 */
#include "platform/VolumeTable.h"

#include <fstream>
#include <sstream>

#include "platform/Path.h"

namespace kv {

namespace {

// Matches the exact fs type, so tmpfs, overlay and squashfs mounts are never offered as user
// drives.
bool IsPseudoFileSystem(const Volume& v) {
    static const char* const kPseudo[] = {
        "proc",      "sysfs",           "cgroup",      "cgroup2",     "devpts",     "tracefs",
        "debugfs",   "securityfs",      "pstore",      "bpf",         "configfs",   "fusectl",
        "mqueue",    "hugetlbfs",       "autofs",      "binfmt_misc", "rpc_pipefs", "nsfs",
        "efivarfs",  "devtmpfs",        "tmpfs",       "ramfs",       "overlay",    "squashfs",
        "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "nfsd"};
    for (const char* name : kPseudo) {
        if (v.fsType == name) return true;
    }
    return false;
}

}  // namespace

std::string IVolumeTable::DriveOf(std::string_view path) const {
    // Starts at "/" so the root wins when nothing else holds path. With mounts "/" and "/media/b",
    // the path "/media/b/x" gives "/media/b".
    std::string best = "/";
    for (const Volume& v : Volumes()) {
        if (path::IsInside(path, v.mountPoint) && v.mountPoint.size() > best.size())
            best = path::StripTrailingSlashes(v.mountPoint);
    }
    return best;
}

std::string IVolumeTable::ReplaceDrive(std::string_view path, std::string_view drive) const {
    // Path "/media/b/photos/a.jpg" on drive "/media/b", moved to "/mnt/c", gives relative
    // "photos/a.jpg" and then "/mnt/c/photos/a.jpg". A path equal to its drive gives the bare
    // target.
    std::string relative = path::RelativeTo(path, DriveOf(path));
    std::string target = path::StripTrailingSlashes(drive);
    if (relative.empty()) return target;
    return path::Join(target, relative);
}

std::vector<Volume> IVolumeTable::UserDrives() const {
    std::vector<Volume> result;
    for (const Volume& v : Volumes()) {
        if (IsPseudoFileSystem(v)) continue;
        // Backed means an absolute device path ("/dev/sdb1"), a source with ":"
        // ("server:/export"), or one starting with "//" (an SMB share). Sources like "tmpfs" or
        // "none" are not backed, but the root is kept anyway.
        bool backed = !v.source.empty() &&
                      (v.source.front() == '/' || v.source.find(':') != std::string::npos ||
                       v.source.rfind("//", 0) == 0);
        if (backed || v.mountPoint == "/") result.push_back(v);
    }
    return result;
}

MountInfoVolumeTable::MountInfoVolumeTable() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    ParseText(text.str());
    // An unreadable or empty mountinfo still lists the root. The text constructor below adds no
    // such fallback.
    if (volumes_.empty()) volumes_.push_back({"/", "", ""});
}

MountInfoVolumeTable::MountInfoVolumeTable(std::string_view mountinfoText) {
    ParseText(mountinfoText);
}

std::string MountInfoVolumeTable::DecodeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs a backslash plus three characters. A shorter or non-octal one is copied
        // literally.
        if (field[i] == '\\' && field.size() - i >= 4) {
            bool octal = true;
            int value = 0;
            for (size_t k = 1; k <= 3; ++k) {
                char c = field[i + k];
                if (c < '0' || c > '7') {
                    octal = false;
                    break;
                }
                // "\040" gives 0*64 + 4*8 + 0 = 32, a blank, so "/media/my\040disk" decodes to
                // "/media/my disk".
                value = value * 8 + (c - '0');
            }
            if (octal) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

void MountInfoVolumeTable::ParseText(std::string_view text) {
    // Line format: id parent major:minor root mountpoint options [optional...] - fstype source
    // superopts
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed, and empty lines fall out at the field
        // count check.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        std::vector<std::string_view> fields;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t next = line.find(' ', pos);
            if (next == std::string_view::npos) next = line.size();
            // Consecutive blanks produce no empty fields.
            if (next > pos) fields.push_back(line.substr(pos, next - pos));
            pos = next + 1;
        }
        if (fields.size() < 5) continue;
        Volume v;
        v.mountPoint = DecodeField(fields[4]);
        // The number of optional fields varies, so the lone "-" separator is searched. The fs type
        // and source follow it and stay empty when it is absent.
        for (size_t i = 5; i < fields.size(); ++i) {
            if (fields[i] == "-") {
                if (i + 1 < fields.size()) v.fsType = DecodeField(fields[i + 1]);
                if (i + 2 < fields.size()) v.source = DecodeField(fields[i + 2]);
                break;
            }
        }
        // Keeps only absolute mount points.
        if (v.mountPoint.empty() || v.mountPoint.front() != '/') continue;
        volumes_.push_back(std::move(v));
    }
}

FixedVolumeTable::FixedVolumeTable(const std::vector<std::string>& mountPoints) {
    volumes_.push_back({"/", "", ""});
    for (const std::string& m : mountPoints) {
        std::string p = path::StripTrailingSlashes(m);
        // A fixed folder gets "ext4" and a "/dev/" source, so UserDrives accepts it as a backed
        // drive. "/" and "/" written with trailing slashes are skipped, since the root is already
        // first.
        if (p != "/") volumes_.push_back({p, "ext4", "/dev/fixed"});
    }
}

}  // namespace kv
