/*
 * Runs a producer and consumer ring over the slots. The helper thread in Run fills the slot at
 * writeIndex_, and the consumer takes slots at readIndex_ through Next and Release. filled_ counts
 * the slots in between and, with both indexes, changes only under mutex_. Next before Start
 * returns false. A chunk shorter than chunkSize_ ends both sides.
 */
#include "crypto/ReadAhead.h"

#include <new>
#include <system_error>

#include "crypto/Stream.h"

namespace kv {

// A chunk size of zero becomes 4096, and fewer than two slots become two.
CReadAhead::CReadAhead(CStream& source, uint32_t chunkSize, int slotCount)
    : source_(source),
      chunkSize_(chunkSize == 0 ? 4096 : chunkSize),
      slots_(static_cast<size_t>(slotCount < 2 ? 2 : slotCount)) {}

CReadAhead::~CReadAhead() {
    Stop();
}

bool CReadAhead::Start() {
    for (Slot& slot : slots_) {
        slot.data.reset(new (std::nothrow) uint8_t[chunkSize_]);
        if (!slot.data) return false;
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CReadAhead::Run() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || filled_ < slots_.size(); });
        if (stop_) return;
        Slot& slot = slots_[writeIndex_];
        // The read runs unlocked: the slot at writeIndex_ stays the helper's alone while filled_
        // is below the slot count, so the consumer keeps taking other slots meanwhile.
        lock.unlock();
        // Reads are whole until the end, so a short one is the last.
        const uint32_t got = source_.Read(slot.data.get(), chunkSize_);
        lock.lock();
        slot.size = got;
        writeIndex_ = (writeIndex_ + 1) % slots_.size();
        ++filled_;
        changed_.notify_all();
        // After the short chunk the thread exits without waiting for stop_; Stop still joins it.
        if (got < chunkSize_) return;
    }
}

bool CReadAhead::Next(const uint8_t** data, uint32_t* size) {
    if (ended_ || !thread_.joinable()) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return filled_ > 0; });
    const Slot& slot = slots_[readIndex_];
    *data = slot.data.get();
    *size = slot.size;
    // Next does not advance readIndex_; only Release does, so two calls of Next in a row return
    // the same chunk.
    ended_ = slot.size < chunkSize_;
    return true;
}

void CReadAhead::Release() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A Release with no chunk taken changes nothing.
    if (filled_ == 0) return;
    readIndex_ = (readIndex_ + 1) % slots_.size();
    --filled_;
    changed_.notify_all();
}

void CReadAhead::Stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

}  // namespace kv
