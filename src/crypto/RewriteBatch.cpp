#include "crypto/RewriteBatch.h"

#include <algorithm>
#include <unordered_map>

#include "crypto/InPlaceRewrite.h"

namespace kv {

namespace {

// Below this many files a flush of each file costs no more than a flush of
// the whole file system, which also waits for other programs' writes.
constexpr size_t kFileSystemFlushFrom = 3;

}  // namespace

CRewriteBatch::CRewriteBatch(IFileSystem& fs) : fs_(fs) {}

CRewriteBatch::~CRewriteBatch() {
    Clear();
}

size_t CRewriteBatch::Add(std::unique_ptr<CInPlaceRewrite> rewrite, int64_t bytes) {
    rewrite->SetErrorSink(nullptr);
    Entry entry;
    entry.device = rewrite->NewFileDevice();
    entry.rewrite = std::move(rewrite);
    entries_.push_back(std::move(entry));
    bytes_ += bytes;
    flushed_ = false;
    return entries_.size() - 1;
}

void CRewriteBatch::Flush() {
    if (flushed_) return;
    flushed_ = true;
    // By device: whether the flush of its file system worked.
    std::unordered_map<uint64_t, bool> flushed;
    size_t waiting = 0;
    for (const Entry& entry : entries_) waiting += entry.rewrite && entry.code == 0 ? 1 : 0;
    if (waiting >= kFileSystemFlushFrom) {
        for (Entry& entry : entries_) {
            if (!entry.rewrite || entry.code != 0 || entry.device == 0 ||
                flushed.count(entry.device))
                continue;
            IFile* file = entry.rewrite->Temp().File();
            flushed[entry.device] = file && file->SyncFileSystem().ok();
        }
    }
    for (Entry& entry : entries_) {
        if (!entry.rewrite || entry.code != 0) continue;
        auto device = flushed.find(entry.device);
        if (device != flushed.end() && device->second) continue;
        entry.rewrite->SetErrorSink(&entry.error);
        entry.code = entry.rewrite->SyncNew();
        entry.rewrite->SetErrorSink(nullptr);
    }
}

int CRewriteBatch::Install(size_t ticket, std::string* error) {
    if (ticket >= entries_.size() || !entries_[ticket].rewrite) {
        if (error) *error = "Internal error: a rewrite of the batch is missing";
        return -1;
    }
    Flush();
    Entry& entry = entries_[ticket];
    int code = entry.code;
    if (code != 0) {
        if (error) *error = entry.error;
    } else {
        entry.rewrite->SetErrorSink(error);
        code = entry.rewrite->Install();
        if (code == 0) {
            const std::string& folder = entry.rewrite->Folder();
            if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
                folders_.push_back(folder);
        }
    }
    entry.rewrite.reset();  // a new file not installed goes with it
    return code;
}

void CRewriteBatch::Drop(size_t ticket) {
    if (ticket < entries_.size()) entries_[ticket].rewrite.reset();
}

Status CRewriteBatch::Finish(std::string* folder) {
    Status first;
    for (const std::string& path : folders_) {
        Status s = fs_.SyncDirectory(path);
        if (!s.ok() && first.ok()) {
            first = s;
            if (folder) *folder = path;
        }
    }
    Clear();
    return first;
}

void CRewriteBatch::Clear() {
    entries_.clear();
    folders_.clear();
    bytes_ = 0;
    flushed_ = false;
}

}  // namespace kv
