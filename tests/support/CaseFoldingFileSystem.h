#pragma once
// CaseFoldingFileSystem makes the folders below a root behave as FAT, exFAT
// or a casefolded folder do: a name reaches an entry whose name differs from
// it only in the case of ASCII letters, and a new entry keeps the case it was
// created with. Everything else goes to the wrapped file system unchanged.
// Thread-safe as far as the wrapped file system is.

#include <string>

#include "platform/FileSystem.h"

namespace kv::test {

class CaseFoldingFileSystem final : public IFileSystem {
  public:
    CaseFoldingFileSystem(IFileSystem& base, std::string root)
        : base_(base), root_(std::move(root)) {}

    Status Stat(const std::string& p, FileInfo* info) override {
        return base_.Stat(Resolve(p), info);
    }
    Status ListDirectory(const std::string& p, std::vector<DirEntry>* entries) override {
        return base_.ListDirectory(Resolve(p), entries);
    }
    Status CreateDirectory(const std::string& p) override {
        return base_.CreateDirectory(Resolve(p));
    }
    Status RemoveDirectory(const std::string& p) override {
        return base_.RemoveDirectory(Resolve(p));
    }
    Status RemoveFile(const std::string& p) override { return base_.RemoveFile(Resolve(p)); }
    Status Rename(const std::string& from, const std::string& to) override {
        return base_.Rename(Resolve(from), Resolve(to));
    }
    Status RenameNoReplace(const std::string& from, const std::string& to) override {
        return base_.RenameNoReplace(Resolve(from), Resolve(to));
    }
    Status SetTimes(const std::string& p, const FileTime& a, const FileTime& m) override {
        return base_.SetTimes(Resolve(p), a, m);
    }
    Status SetMode(const std::string& p, uint32_t mode) override {
        return base_.SetMode(Resolve(p), mode);
    }
    Status ReadLink(const std::string& p, std::string* target) override {
        return base_.ReadLink(Resolve(p), target);
    }
    Status CreateSymlink(const std::string& target, const std::string& p) override {
        return base_.CreateSymlink(target, Resolve(p));
    }
    Status OpenForRead(const std::string& p, std::unique_ptr<IFile>* file) override {
        return base_.OpenForRead(Resolve(p), file);
    }
    Status OpenForWrite(const std::string& p, WriteMode mode,
                        std::unique_ptr<IFile>* file) override {
        return base_.OpenForWrite(Resolve(p), mode, file);
    }
    Status CreateTempFile(const std::string& folder, std::string_view prefix, std::string* p,
                          std::unique_ptr<IFile>* file) override {
        return base_.CreateTempFile(Resolve(folder), prefix, p, file);
    }
    Status SyncDirectory(const std::string& p) override { return base_.SyncDirectory(Resolve(p)); }
    Status CreateAppendLog(const std::string& p, std::unique_ptr<IAppendLog>* log) override {
        return base_.CreateAppendLog(p, log);
    }

  private:
    // The path with every component below the root replaced by the name of
    // the entry it reaches when case is ignored, if there is one.
    std::string Resolve(const std::string& p);

    IFileSystem& base_;
    std::string root_;
};

}  // namespace kv::test
