#pragma once
// CAesCtr is the AES-128 counter-mode engine behind encrypted file contents
// and encrypted names. It has two implementations with identical output: one
// on the processor's AES instructions (AES-NI, several blocks in flight) and
// a table-driven one whose tables are computed from GF(2^8) arithmetic. The
// process picks one once, on first use: the hardware path on any x86-64
// processor that reports the AES instructions, the tables otherwise.
//
// The counter is a 16-byte block whose last four bytes are a 32-bit
// big-endian number; each key-stream block advances that number by one,
// modulo 2^32, bytes 0..11 never change. Both paths follow this rule.
//
// Thread-safety: an instance belongs to one thread. The process-wide
// selection and tables are built once (thread-safe) and read-only after.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kv {

using AesBlock = std::array<uint8_t, 16>;

enum class AesPath {
    kSelected,  // whatever the process selected
    kTable,     // the table-driven path
    kHardware,  // AES-NI; falls back to the tables where it is unavailable
};

class CAesCtr {
  public:
    explicit CAesCtr(AesPath path = AesPath::kSelected);
    ~CAesCtr();
    CAesCtr(const CAesCtr&) = delete;
    CAesCtr& operator=(const CAesCtr&) = delete;

    // True when the processor has the AES instructions (and this build can
    // use them).
    static bool HardwareAvailable();
    // True when instances made with AesPath::kSelected use AES-NI.
    static bool HardwareSelected();

    // The path this instance runs on.
    bool UsesHardware() const { return hardware_; }

    // Copies key and counter and expands the key (11 round keys). False when
    // an argument is missing.
    bool Load(const uint8_t* key, const uint8_t* counter);
    bool Load(const AesBlock& key, const AesBlock& counter) {
        return Load(key.data(), counter.data());
    }

    // output = input XOR the next length / 16 key-stream blocks; the counter
    // advances one per block. input and output may be the same buffer.
    // Returns length, or 0 (counter unchanged) when length is not a multiple
    // of 16, output is smaller than length, or no key is loaded.
    size_t Process(const uint8_t* input, size_t length, uint8_t* output, size_t outputCapacity);

    // The counter block of the next key-stream block.
    const AesBlock& Counter() const { return counter_; }

    // Encrypts one block with the loaded key (no counter involved).
    void EncryptBlock(const uint8_t in[16], uint8_t out[16]) const;

    // Adds n to the last four bytes of counter as a big-endian number,
    // modulo 2^32.
    static void AdvanceCounter(AesBlock* counter, uint32_t n);

  private:
    struct HardwareSchedule;

    bool hardware_ = false;
    bool loaded_ = false;
    AesBlock key_{};
    AesBlock counter_{};
    // Table path: 44 round-key words.
    std::array<uint32_t, 44> roundKeys_{};
    // Hardware path: 11 round keys, 16-byte aligned.
    std::unique_ptr<HardwareSchedule> schedule_;
};

}  // namespace kv
