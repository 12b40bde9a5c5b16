#pragma once
// CStream is the byte-stream interface the encryption code reads and writes
// through: files, memory buffers, a window onto another stream, and the
// streams that apply the cipher on the way. Lengths and positions are
// unsigned 64-bit; a single read or write moves at most 2^32 - 1 bytes.
// Not thread-safe: a stream belongs to one thread at a time.

#include <cstdint>

namespace kv {

enum class SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

class CStream {
  public:
    virtual ~CStream() = default;

    virtual uint64_t GetLength() = 0;
    virtual uint64_t GetPosition() = 0;
    // True when no more data can be read.
    virtual bool IsAtEnd() = 0;
    // Moves to offset from origin; *newPosition (when given) gets the
    // position reached. False on failure.
    virtual bool Seek(int64_t offset, SeekOrigin origin, uint64_t* newPosition = nullptr) = 0;
    // Bytes read: count unless the end came first, 0 at the end or on failure.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // Bytes written: count unless a failure came first.
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
    virtual bool ReadByte(uint8_t* byte) { return Read(byte, 1) == 1; }
    virtual bool WriteByte(uint8_t byte) { return Write(&byte, 1) == 1; }
    // Pushes buffered data down; false when that failed.
    virtual bool Flush() = 0;
    // Ends the data at the current position.
    virtual bool Truncate() = 0;
    // Releases what the stream holds; false when pending data could not be
    // written. Streams on top of another stream leave that one open.
    virtual bool Close() = 0;
};

}  // namespace kv
