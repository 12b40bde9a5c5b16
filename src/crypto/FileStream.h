#pragma once
// CFileStream is a CStream over a file opened through IFileSystem; it owns
// the open file. Reads are whole (short only at the end of the file), so
// the crypto streams can rely on full blocks until the end. Not thread-safe.

#include <memory>
#include <string>

#include "crypto/Stream.h"
#include "platform/FileSystem.h"

namespace kv {

class CFileStream final : public CStream {
  public:
    CFileStream() = default;
    explicit CFileStream(std::unique_ptr<IFile> file) : file_(std::move(file)) {}
    ~CFileStream() override;

    // Opens an existing regular file for reading (links, FIFOs, sockets and
    // devices are refused without blocking).
    Status OpenForRead(IFileSystem& fs, const std::string& path);
    // Opens for writing; kCreateTruncate creates or empties the file.
    Status OpenForWrite(IFileSystem& fs, const std::string& path, WriteMode mode);
    // Takes an already open file (a temporary file, for instance).
    void Attach(std::unique_ptr<IFile> file);
    // Once `bytes` more have been written, asks the system to start writing
    // them to the device, so that a large file is on its way to the disk
    // while the rest is still being produced. 0 (the default) leaves all
    // writing to the system's own timing.
    void SetWritebackWindow(uint64_t bytes) { writebackWindow_ = bytes; }
    // Waits until everything written is on the device.
    bool Sync();

    bool IsOpen() const { return file_ != nullptr; }
    IFile* File() { return file_.get(); }
    // The failure of the last call that failed (ok when none did).
    const Status& LastStatus() const { return last_; }

    uint64_t GetLength() override;
    uint64_t GetPosition() override { return position_; }
    bool IsAtEnd() override { return position_ >= GetLength(); }
    bool Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition = nullptr) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Write(const void* buffer, uint32_t count) override;
    bool Flush() override { return file_ != nullptr; }
    // Files are only ever written front to back here; truncation is possible
    // only where nothing lies beyond the current position.
    bool Truncate() override;
    bool Close() override;

  private:
    std::unique_ptr<IFile> file_;
    uint64_t position_ = 0;
    uint64_t writebackWindow_ = 0;
    uint64_t writebackStarted_ = 0;  // everything before this was handed to the device
    Status last_;
};

}  // namespace kv
