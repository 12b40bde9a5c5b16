#pragma once
// CTrashCan moves files, links and folders into the trash of their own file
// system, the way every desktop's file manager does (the freedesktop.org
// trash): the home trash ($XDG_DATA_HOME/Trash) for the home's file system,
// else `$topdir/.Trash/$uid` when the drive offers a valid shared `.Trash`
// folder, else `$topdir/.Trash-$uid`. Each trashed entry gets a
// `<name>.trashinfo` in info/ (the original path, percent-encoded, and the
// deletion date) before the entry itself is renamed into files/ under the
// same free name, so a file in the trash always has its info file and
// restoring tools find where it came from. Nothing is ever copied across
// file systems: an entry without a usable trash on its own drive stays
// where it is and the call fails with a text that says so.
//
// Thread-safety: an instance caches the trash folders it found and is used
// by one thread at a time; separate instances may run side by side.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Status.h"

namespace kv {

// What the trash needs to know about the user and the clock; tests give
// their own.
struct TrashFacts {
    uint32_t userId = 0;
    // $XDG_DATA_HOME, else $HOME/.local/share; the home trash is its "Trash".
    std::string dataHome;
    // The local time now, "YYYY-MM-DDThh:mm:ss".
    std::function<std::string()> deletionDate;

    // The facts of this process.
    static TrashFacts FromSystem();
};

class CTrashCan {
  public:
    CTrashCan(IFileSystem& fs, TrashFacts facts);

    // Moves path (a file, link or whole folder) into the trash of its file
    // system. On failure path is untouched, no info file is left behind and
    // *message says why in a sentence that names path.
    Status MoveToTrash(const std::string& path, std::string* message);

    // Removes info files naming path whose entry never reached files/ (a run
    // killed between writing the info file and the rename), and the hidden
    // info files this class writes before it names them. A resumed step
    // calls it before it trashes path again.
    void ForgetUnfinished(const std::string& path);

    // The trash folder (holding files/ and info/) that path goes to,
    // creating it when missing. *message is set on failure.
    Status TrashFolderFor(const std::string& path, std::string* folder, std::string* message);

    // The Path value of an info file: bytes other than unreserved URI
    // characters and '/' as %XX.
    static std::string EncodePath(std::string_view path);
    static std::string DecodePath(std::string_view text);
    // The n-th name tried for name in the trash (n = 1: name itself; then
    // "photo.2.jpg", "photo.3.jpg"...), cut so that its info file's name
    // fits into 255 bytes.
    static std::string NumberedName(std::string_view name, int n);

    // The prefix of the hidden info files that wait for their final name.
    static constexpr std::string_view kPendingPrefix = ".kestrovane-trashinfo-";

  private:
    struct Location {
        std::string folder;  // holds files/ and info/
        std::string topdir;  // empty for the home trash, whose paths are absolute
        uint64_t device = 0;
        bool scanned = false;  // ForgetUnfinished has read its info/ folder
        // Unfinished info files by the absolute original path they name.
        std::multimap<std::string, std::string> unfinished;
    };

    Status Locate(const std::string& path, const FileInfo& info, Location** where,
                  std::string* message);
    // The device of the nearest existing folder at or above path.
    Status DeviceOfNearest(const std::string& path, uint64_t* device);
    // The highest folder above path that is still on device.
    std::string TopdirOf(const std::string& path, uint64_t device);
    // Makes folder (mode 0700) unless it is there; an existing one must be
    // a real folder of this user.
    Status EnsurePrivateFolder(const std::string& folder, bool mustBeOwn);
    Status EnsureFilesAndInfo(const std::string& folder);
    Status TryTopdirTrash(const std::string& topdir, std::string* folder);
    void ScanUnfinished(Location& location);
    std::string NoTrashText(const std::string& path, const std::string& reason) const;

    IFileSystem& fs_;
    TrashFacts facts_;
    // Found trashes, owned here; the maps below point into them.
    std::vector<std::unique_ptr<Location>> locations_;
    Location* home_ = nullptr;
    bool homeChecked_ = false;
    uint64_t homeDevice_ = 0;
    // The location of the folder that held the last trashed entries, so that
    // the files of one folder need no walk up to their drive's top.
    std::map<std::string, Location*> byParent_;
};

}  // namespace kv
