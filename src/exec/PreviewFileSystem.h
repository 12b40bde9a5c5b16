#pragma once
// CPreviewFileSystem lets a job run without changing anything: it reads the
// real file system, refuses every write, and carries out renames only in
// memory, so that later lookups see the names already given. A rename job
// run on it yields exactly the renames the real run would make. Used by one
// preview at a time; not thread-safe beyond what one executor needs.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace kv {

class CPreviewFileSystem final : public IFileSystem {
  public:
    explicit CPreviewFileSystem(IFileSystem& base) : base_(base) {}

    Status Stat(const std::string& path, FileInfo* info) override;
    Status ListDirectory(const std::string& path, std::vector<DirEntry>* entries) override;
    Status CreateDirectory(const std::string& path) override { return ReadOnly(); }
    Status RemoveDirectory(const std::string& path) override { return ReadOnly(); }
    Status RemoveFile(const std::string& path) override { return ReadOnly(); }
    Status Rename(const std::string& from, const std::string& to) override;
    Status RenameNoReplace(const std::string& from, const std::string& to) override;
    Status SetTimes(const std::string&, const FileTime&, const FileTime&) override {
        return ReadOnly();
    }
    Status SetMode(const std::string&, uint32_t) override { return ReadOnly(); }
    Status ReadLink(const std::string& path, std::string* target) override {
        return base_.ReadLink(path, target);
    }
    Status CreateSymlink(const std::string&, const std::string&) override { return ReadOnly(); }
    // Files are read where they are (a photo's date taken); names renamed
    // away or given in memory hold nothing to read. A preview has no saved
    // queue to resume from: its data folder does not exist.
    Status OpenForRead(const std::string& path, std::unique_ptr<IFile>* file) override;
    Status OpenForWrite(const std::string&, WriteMode, std::unique_ptr<IFile>*) override {
        return ReadOnly();
    }
    Status CreateTempFile(const std::string&, std::string_view, std::string*,
                          std::unique_ptr<IFile>*) override {
        return ReadOnly();
    }
    Status SyncDirectory(const std::string&) override { return ReadOnly(); }

  private:
    // EACCES would make moves retry; refusals use "invalid argument".
    static Status ReadOnly() { return Status::FromErrno(errc::kInvalid); }

    IFileSystem& base_;
    std::set<std::string> gone_;             // renamed away
    std::map<std::string, FileInfo> given_;  // new names and what they hold
};

}  // namespace kv
