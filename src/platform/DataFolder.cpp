/*
 * Picks the data folder by trying, in turn, an existing folder beside the executable, one under
 * the XDG data home or HOME, and finally creating the one beside the executable.
 */
#include "platform/DataFolder.h"

#include "platform/Path.h"
#include "platform/System.h"

namespace kv {

Status PrepareDataFolder(IFileSystem& fs, const std::string& folder) {
    const bool existed = fs.IsDirectory(folder);
    Status s = fs.CreateDirectories(folder);
    if (!s.ok()) return s;
    // Only a folder made here is restricted, and a failed SetMode is ignored.
    if (!existed) fs.SetMode(folder, 0700);
    return Status::Ok();
}

std::string ChooseDataFolder(IFileSystem& fs) {
    const std::string beside = path::Join(ExecutableFolder(), "Kestrovane");
    if (!ExecutableFolder().empty() && fs.IsDirectory(beside)) return beside;

    std::string base = GetEnv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of HOME.
    if (base.empty() || base.front() != '/') {
        const std::string home = GetEnv("HOME");
        if (!home.empty()) base = path::Join(home, ".local/share");
    }
    if (!base.empty()) {
        const std::string folder = path::Join(base, "Kestrovane");
        if (PrepareDataFolder(fs, folder).ok()) return folder;
    }
    if (!ExecutableFolder().empty() && PrepareDataFolder(fs, beside).ok()) return beside;
    return {};
}

}  // namespace kv
