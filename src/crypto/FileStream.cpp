/*
 * Implements CFileStream on top of an IFile, keeping the position itself instead of asking the
 * file for it. Each open or Attach first closes any file already held and resets the position and
 * the writeback mark. Every failing call stores its Status in last_, which LastStatus reports.
 * Read loops until the request is filled, while Write starts the device writeback each time
 * another window of bytes has been written.
 */
#include "crypto/FileStream.h"

namespace kv {

CFileStream::~CFileStream() {
    Close();
}

Status CFileStream::OpenForRead(IFileSystem& fs, const std::string& path) {
    Close();
    position_ = 0;
    writebackStarted_ = 0;
    last_ = fs.OpenForRead(path, &file_);
    return last_;
}

Status CFileStream::OpenForWrite(IFileSystem& fs, const std::string& path, WriteMode mode) {
    Close();
    position_ = 0;
    writebackStarted_ = 0;
    last_ = fs.OpenForWrite(path, mode, &file_);
    return last_;
}

void CFileStream::Attach(std::unique_ptr<IFile> file) {
    Close();
    file_ = std::move(file);
    position_ = 0;
    writebackStarted_ = 0;
    last_ = Status::Ok();
}

uint64_t CFileStream::GetLength() {
    if (!file_) return 0;
    FileInfo info;
    Status s = file_->Stat(&info);
    if (!s.ok()) {
        last_ = s;
        return 0;
    }
    // A negative size from Stat is reported as 0.
    return info.size < 0 ? 0 : static_cast<uint64_t>(info.size);
}

bool CFileStream::Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition) {
    if (!file_) return false;
    int64_t from = 0;
    if (origin == SeekOrigin::kCurrent) from = static_cast<int64_t>(position_);
    if (origin == SeekOrigin::kEnd) from = static_cast<int64_t>(GetLength());
    const int64_t target = from + offset;
    // A target before the start is refused before the file is touched, and last_ is left as it
    // was.
    if (target < 0) return false;
    Status s = file_->Seek(target);
    if (!s.ok()) {
        last_ = s;
        return false;
    }
    // The position changes only after the file's own Seek succeeded, so it keeps matching the
    // file.
    position_ = static_cast<uint64_t>(target);
    if (newPosition) *newPosition = position_;
    return true;
}

uint32_t CFileStream::Read(void* buffer, uint32_t count) {
    if (!file_) return 0;
    char* p = static_cast<char*>(buffer);
    uint32_t total = 0;
    // Reads until the request is filled, so the result is short only at the end of the file or on
    // an error. Bytes read before an error still count: 100 KiB, then a failure, returns 100 KiB.
    while (total < count) {
        size_t got = 0;
        Status s = file_->Read(p + total, count - total, &got);
        if (!s.ok()) {
            last_ = s;
            break;
        }
        if (got == 0) break;
        total += static_cast<uint32_t>(got);
    }
    position_ += total;
    return total;
}

uint32_t CFileStream::Write(const void* buffer, uint32_t count) {
    if (!file_) return 0;
    size_t written = 0;
    Status s = file_->Write(buffer, count, &written);
    if (!s.ok()) last_ = s;
    position_ += written;
    // With a window of 8 MiB and the mark at 0, a write that ends at 9 MiB hands [0, 9 MiB) to the
    // device and moves the mark to 9 MiB.
    if (writebackWindow_ != 0 && position_ >= writebackStarted_ + writebackWindow_) {
        // Only a hint: a refusal leaves the work to Sync, which reports it.
        file_->StartWriteback(writebackStarted_, position_ - writebackStarted_);
        writebackStarted_ = position_;
    }
    return static_cast<uint32_t>(written);
}

bool CFileStream::Sync() {
    if (!file_) return false;
    Status s = file_->Sync();
    if (!s.ok()) last_ = s;
    return s.ok();
}

bool CFileStream::Truncate() {
    // The file itself is never changed. The call succeeds only when nothing lies at or past the
    // current position.
    return file_ != nullptr && position_ >= GetLength();
}

bool CFileStream::Close() {
    if (!file_) return true;
    Status s = file_->Close();
    // file_ is dropped even when Close fails, so a second Close returns true.
    file_.reset();
    if (!s.ok()) last_ = s;
    return s.ok();
}

}  // namespace kv
