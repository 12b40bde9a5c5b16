#pragma once
// CReadAhead reads a stream on a helper thread into a small ring of
// chunk-sized buffers, so that the caller's work on one chunk (ciphering,
// writing) overlaps the reading of the next ones. For a decrypting stream
// the helper thread also does the deciphering.
//
// Thread-safety: one consumer thread calls Start, Next, Release and Stop.
// Between Start and Stop the source stream belongs to the helper thread and
// must not be touched by anyone else; after Stop it is the caller's again,
// positioned after the last chunk the helper read (which may be further than
// the last chunk the caller took).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

class CStream;

class CReadAhead {
  public:
    CReadAhead(CStream& source, uint32_t chunkSize, int slotCount = 4);
    ~CReadAhead();
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // Allocates the buffers and starts the helper thread. False when either
    // is impossible; the source is then untouched and can be read directly.
    bool Start();
    // Waits for the next chunk. A chunk shorter than the chunk size (maybe
    // empty) is the last one: the source ended or failed. False once the
    // last chunk was taken. The chunk stays valid until Release.
    bool Next(const uint8_t** data, uint32_t* size);
    // Hands the chunk taken by Next back to the helper thread.
    void Release();
    // Ends the reading and waits for the helper thread.
    void Stop();

  private:
    struct Slot {
        std::unique_ptr<uint8_t[]> data;
        uint32_t size = 0;
    };

    void Run();

    CStream& source_;
    const uint32_t chunkSize_;
    std::vector<Slot> slots_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t filled_ = 0;      // chunks read and not yet released
    size_t readIndex_ = 0;   // the consumer's next slot
    size_t writeIndex_ = 0;  // the helper's next slot
    bool stop_ = false;
    bool ended_ = false;  // the consumer took the last chunk
};

}  // namespace kv
