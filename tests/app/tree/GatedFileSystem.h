#pragma once
// GatedFileSystem is the real file system with a gate: once armed, a listing
// of the gate folder waits until the test opens it, so the test can hold the
// folder tree's worker inside one listing. It also counts the listings below
// the gate and fails the listing of one chosen path. Thread-safe: the worker
// lists while the test thread arms and opens.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace kv::test {

// Lets the test hold the worker inside the listing of one folder, and counts
// the listings below it (the worker lists each child folder to learn whether
// it has subfolders).
class GatedFileSystem final : public IFileSystem {
  public:
    explicit GatedFileSystem(std::string gate) : gate_(std::move(gate)) {}

    // Until armed, the gate folder is listed like any other.
    void Arm() { armed_ = true; }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    bool Entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    int ListingsBelowGate() const { return below_.load(); }
    void FailListing(std::string path) { failing_ = std::move(path); }

    Status ListDirectory(const std::string& path, std::vector<DirEntry>* entries) override {
        if (path == failing_) return Status::FromErrno(errc::kAccessDenied);
        if (!armed_) return base_.ListDirectory(path, entries);
        if (path == gate_) {
            std::unique_lock lock(mutex_);
            entered_ = true;
            cv_.wait(lock, [this] { return open_; });
        } else if (path::IsInside(path, gate_)) {
            ++below_;
        }
        return base_.ListDirectory(path, entries);
    }
    Status Stat(const std::string& p, FileInfo* i) override { return base_.Stat(p, i); }
    Status CreateDirectory(const std::string& p) override { return base_.CreateDirectory(p); }
    Status RemoveDirectory(const std::string& p) override { return base_.RemoveDirectory(p); }
    Status RemoveFile(const std::string& p) override { return base_.RemoveFile(p); }
    Status Rename(const std::string& a, const std::string& b) override {
        return base_.Rename(a, b);
    }
    Status RenameNoReplace(const std::string& a, const std::string& b) override {
        return base_.RenameNoReplace(a, b);
    }
    Status SetTimes(const std::string& p, const FileTime& a, const FileTime& m) override {
        return base_.SetTimes(p, a, m);
    }
    Status SetMode(const std::string& p, uint32_t m) override { return base_.SetMode(p, m); }
    Status ReadLink(const std::string& p, std::string* t) override { return base_.ReadLink(p, t); }
    Status CreateSymlink(const std::string& t, const std::string& l) override {
        return base_.CreateSymlink(t, l);
    }
    Status OpenForRead(const std::string& p, std::unique_ptr<IFile>* f) override {
        return base_.OpenForRead(p, f);
    }
    Status OpenForWrite(const std::string& p, WriteMode m, std::unique_ptr<IFile>* f) override {
        return base_.OpenForWrite(p, m, f);
    }
    Status CreateTempFile(const std::string& d, std::string_view pre, std::string* p,
                          std::unique_ptr<IFile>* f) override {
        return base_.CreateTempFile(d, pre, p, f);
    }
    Status SyncDirectory(const std::string& p) override { return base_.SyncDirectory(p); }

  private:
    IFileSystem& base_ = IFileSystem::Default();
    std::string gate_;
    std::string failing_ = "\n";
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    bool entered_ = false;
    std::atomic<int> below_{0};
    std::atomic<bool> armed_{false};
};

}  // namespace kv::test
