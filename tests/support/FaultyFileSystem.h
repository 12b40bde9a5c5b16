#pragma once
// FaultyFileSystem wraps the real file system and lets a test make chosen
// calls fail for chosen paths, or run a callback after a number of blocks
// were written (to stop a job at an exact point of a copy).

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace kv::test {

enum class FsCall {
    kStat,
    kList,
    kMkdir,
    kRmdir,
    kUnlink,
    kRename,
    kOpenRead,
    kOpenWrite,
    kWrite,
    kCopyRange,
    kSync,
    kCreateUnnamed,
    kLink,
    kSetOwner,
    kSetAttribute,
    kRead,
    kClose,
    kExchange,
    kCreateStaging,
    kWaitWriteback  // a wait for written ranges to reach the device
};

class FaultyFileSystem final : public IFileSystem {
  public:
    FaultyFileSystem() : base_(IFileSystem::Default()) {}

    // Calls of this kind on a path containing pathPart fail with errno code;
    // with once, only the first such call fails (as the kernel reports a
    // lost write-back to one flush only).
    void Fail(FsCall call, std::string pathPart, int code, bool once = false);
    // Drops every failure rule and callback.
    void Reset();
    // Runs callback after every `blocks` writes (or kernel copies) to files
    // whose path contains pathPart.
    void OnWrites(std::string pathPart, int blocks, std::function<void()> callback);
    int Writes() const { return writes_.load(); }
    // How many calls a failure rule has failed so far.
    int Failures() const { return failures_.load(); }
    // Removals and renames of paths containing pathPart (the data folder of
    // the job's own files) never count for OnRemovals. Kept by Reset.
    void Quiet(std::string pathPart) { quietPart_ = std::move(pathPart); }
    // Runs callback once, just before the next call of this kind (exchange,
    // rename, removal, opening for reading or for writing, writing into an
    // open file) on
    // a path containing pathPart: a change made by another program at the
    // worst moment.
    void Before(FsCall call, std::string pathPart, std::function<void()> callback);
    // Runs the Before callback when call and path match it (for the files).
    void RunBefore(FsCall call, const std::string& path);
    // Runs callback after the n-th successful removal or rename.
    void OnRemovals(int n, std::function<void()> callback);
    // Successful changing calls in order: "unlink <path>", "rmdir <path>",
    // "mkdir <path>", "create <path>" (open for writing), "rename <from> <to>",
    // "sync <path>" (an open file flushed to the device), "syncdir <path>"
    // (a folder's entries flushed), "link <path>" (an
    // unnamed file given its name). An unnamed file's path is
    // "<folder>/(unnamed)" until it is linked.
    std::vector<std::string> Log();

    Status Stat(const std::string& path, FileInfo* info) override;
    Status ListDirectory(const std::string& path, std::vector<DirEntry>* entries) override;
    // Every rule and count is kept under a lock.
    bool ServesThreads() const override { return base_.ServesThreads(); }
    Status CreateDirectory(const std::string& path) override;
    Status RemoveDirectory(const std::string& path) override;
    Status RemoveFile(const std::string& path) override;
    Status Rename(const std::string& from, const std::string& to) override;
    Status RenameNoReplace(const std::string& from, const std::string& to) override;
    Status Exchange(const std::string& first, const std::string& second) override;
    Status CreateStagingFile(const std::string& finalPath, std::string* path,
                             std::unique_ptr<IFile>* file) override;
    Status SetTimes(const std::string& path, const FileTime& atime, const FileTime& mtime) override;
    Status SetMode(const std::string& path, uint32_t mode) override;
    // Owner and attribute changes by path fail by the kSetOwner and
    // kSetAttribute rules, as the same calls on an open file do.
    Status SetOwner(const std::string& path, uint32_t owner, uint32_t group) override;
    Status ListAttributes(const std::string& path, std::vector<std::string>* names) override;
    Status GetAttribute(const std::string& path, const std::string& name,
                        std::string* value) override;
    Status SetAttribute(const std::string& path, const std::string& name,
                        std::string_view value) override;
    Status RemoveAttribute(const std::string& path, const std::string& name) override;
    Status ReadLink(const std::string& path, std::string* target) override;
    Status CreateSymlink(const std::string& target, const std::string& linkPath) override;
    Status OpenForRead(const std::string& path, std::unique_ptr<IFile>* file) override;
    Status OpenForWrite(const std::string& path, WriteMode mode,
                        std::unique_ptr<IFile>* file) override;
    Status CreateTempFile(const std::string& folder, std::string_view prefix, std::string* path,
                          std::unique_ptr<IFile>* file) override;
    Status CreateUnnamedFile(const std::string& folder, std::unique_ptr<IFile>* file) override;
    // Folders opened here reach their children through the same rules, by
    // the children's paths.
    Status OpenFolder(const std::string& path, std::unique_ptr<IFolder>* folder) override;
    Status SyncDirectory(const std::string& path) override;
    Status CreateAppendLog(const std::string& path, std::unique_ptr<IAppendLog>* log) override {
        return base_.CreateAppendLog(path, log);
    }
    Status ContinueAppendLog(const std::string& path, size_t keep,
                             std::unique_ptr<IAppendLog>* log) override {
        return base_.ContinueAppendLog(path, keep, log);
    }

    // Used by the wrapped files.
    int FailureFor(FsCall call, const std::string& path);
    void CountWrite(const std::string& path);
    void NoteSync(const std::string& path);
    void NoteLink(const std::string& path);
    // Logs a change made through an open folder, as Log() shows it.
    void NoteChange(const std::string& entry, bool removal);

    // Silent corruption (for verification after copy): the next `count`
    // writes (every write when negative) to files whose path contains
    // pathPart reach the file with their middle byte flipped, and succeed.
    void CorruptWrites(std::string pathPart, int count);
    // Flips a byte of data when a corruption rule takes this write.
    bool CorruptWrite(const std::string& path, std::string* data);

  private:
    struct Rule {
        FsCall call;
        std::string pathPart;
        int code;
        bool once = false;
        bool spent = false;
    };
    IFileSystem& base_;
    std::atomic<int> failures_{0};
    std::string quietPart_;
    std::mutex mutex_;
    std::vector<Rule> rules_;
    std::string writePart_;
    int writeBlocks_ = 0;
    std::function<void()> writeCallback_;
    std::atomic<int> writes_{0};
    int removals_ = 0;
    int removalTrigger_ = 0;
    std::function<void()> removalCallback_;
    std::vector<std::string> log_;
    FsCall beforeCall_ = FsCall::kStat;
    std::string beforePart_;
    std::function<void()> beforeCallback_;

    std::string corruptPart_;
    int corruptCount_ = 0;

    void Note(const std::string& entry, bool removal);
};

}  // namespace kv::test
