#pragma once
// CDryRunFileSystem lets a job run to its end without changing anything on
// disk: it reads the real file system and keeps every write, removal, new
// folder and rename in memory, so that later lookups and listings of the
// same run see them as the real run would. Files are never read: an open
// source pretends to deliver its bytes, so a plan of a big tree costs its
// lookups, not its data. What each change did is kept as a list of events
// that the caller takes after every item (TakeEvents).
//
// One folder (the job list's data folder) is private: reads there go to the
// real file system (a saved work queue can be resumed), writes there are
// refused, and nothing there is recorded.
//
// Used by one executor on one thread at a time; not thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace kv {

// One change the run made, as the file system saw it.
struct DryRunEvent {
    enum class Kind {
        kWrite,         // a file or link was written at path
        kCreateFolder,  // a folder was made at path
        kRemove,        // the file or link at path was removed
        kRemoveFolder,  // the empty folder at path was removed
        kRename,        // from was renamed to path
    };
    Kind kind = Kind::kWrite;
    std::string path;
    std::string from;       // kRename only
    int64_t bytes = 0;      // written bytes (kWrite); size of what went (kRemove, kRename)
    bool existed = false;   // path held an entry before the item's first change to it
    int64_t oldSize = 0;    // that entry's size
    bool isFolder = false;  // kRename of a folder
};

class CDryRunFileSystem final : public IFileSystem {
  public:
    CDryRunFileSystem(IFileSystem& base, std::string privateFolder);
    ~CDryRunFileSystem() override;

    // The events since the last call, in the order they happened.
    std::vector<DryRunEvent> TakeEvents();

    Status Stat(const std::string& path, FileInfo* info) override;
    Status ListDirectory(const std::string& path, std::vector<DirEntry>* entries) override;
    Status CreateDirectory(const std::string& path) override;
    Status RemoveDirectory(const std::string& path) override;
    Status RemoveFile(const std::string& path) override;
    Status Rename(const std::string& from, const std::string& to) override;
    Status RenameNoReplace(const std::string& from, const std::string& to) override;
    Status SetTimes(const std::string& path, const FileTime& atime, const FileTime& mtime) override;
    Status SetMode(const std::string& path, uint32_t mode) override;
    Status ReadLink(const std::string& path, std::string* target) override;
    Status CreateSymlink(const std::string& target, const std::string& linkPath) override;
    Status OpenForRead(const std::string& path, std::unique_ptr<IFile>* file) override;
    Status OpenForWrite(const std::string& path, WriteMode mode,
                        std::unique_ptr<IFile>* file) override;
    Status CreateTempFile(const std::string& folder, std::string_view prefix, std::string* path,
                          std::unique_ptr<IFile>* file) override;
    Status SyncDirectory(const std::string&) override { return Status::Ok(); }

    // Called by the open files this file system hands out.
    void Written(const std::string& path, int64_t bytes);
    void Resized(const std::string& path, int64_t size);

  private:
    // What the run has done to one path.
    struct Entry {
        bool present = false;  // false: removed or renamed away
        FileInfo info;
        std::string linkTarget;
        // A folder made by the run (or renamed here): its real listing, if
        // any, is not its contents.
        bool fresh = false;
    };

    bool IsPrivate(const std::string& path) const;
    // The entry for path as the run sees it: null when untouched.
    Entry* Find(const std::string& path);
    // Marks path as touched by the current item, remembering what it held.
    void Touch(const std::string& path);
    void Record(DryRunEvent event);
    // An entry of path's own, starting from what is there now.
    Entry& Own(const std::string& path);
    Status ParentFolder(const std::string& path);

    IFileSystem& base_;
    std::string private_;
    std::map<std::string, Entry> entries_;
    // Children the run added, by folder.
    std::map<std::string, std::set<std::string>> added_;
    std::vector<DryRunEvent> events_;
    // What paths held before the current batch of events first changed them.
    std::map<std::string, FileInfo> before_;
    std::set<std::string> beforeMissing_;
    uint64_t tempCounter_ = 0;
    uint64_t fakeInode_ = 0;
};

}  // namespace kv
