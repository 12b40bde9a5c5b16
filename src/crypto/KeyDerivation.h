#pragma once
// Password-based keys of the authenticated encryption format: scrypt turns a
// password and a random salt into a 256-bit key (slow on purpose, so that
// each guess of a password costs a quarter of a second and 64 MiB), and
// HKDF-SHA256 turns such a key into per-file and per-purpose keys, which
// cost nothing. A job derives its key once and every file it writes shares
// that salt; CDerivedKeyCache keeps derived keys by password and salt, so a
// tree written by one job costs one derivation to read.
//
// The free functions are stateless and thread-safe. CDerivedKeyCache is
// thread-safe: one cache may serve several threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

namespace kv {

using Key256 = std::array<uint8_t, 32>;
using Salt128 = std::array<uint8_t, 16>;

// scrypt's cost: N = 2^log2N, block size r, parallelism p; memory is
// 128 * r * N bytes.
struct ScryptParams {
    uint8_t log2N = 16;
    uint8_t r = 8;
    uint8_t p = 1;

    bool operator==(const ScryptParams&) const = default;
    auto operator<=>(const ScryptParams&) const = default;
};

// What new encrypted files use: about 250 ms and 64 MiB on a current
// desktop processor (N = 2^16, r = 8, p = 1; age uses the same function).
inline constexpr ScryptParams kDefaultScrypt{16, 8, 1};

// Whether params are within what a reader agrees to spend: a header read
// from disk decides the cost, so a damaged or hostile one must not make a
// reader allocate gigabytes or run for minutes. N from 2^1 to 2^22, r from
// 1 to 32, p from 1 to 16, and at most 1 GiB of memory.
bool ScryptParamsAcceptable(const ScryptParams& params);

// scrypt of the password's UTF-8 bytes with salt. False when params are
// not acceptable or the library fails (key is then zero).
bool DeriveScryptKey(std::string_view password, const Salt128& salt, const ScryptParams& params,
                     Key256* key);

// scrypt runs of this process so far (successful or not): what benchmarks
// and tests read to show one derivation per job.
uint64_t ScryptRunCount();

// HKDF-SHA256 (RFC 5869): extract with salt (may be empty) from the input
// key, expand with info into out[0, outSize). outSize at most 8160. False
// when the library fails.
bool HkdfSha256(const uint8_t* inputKey, size_t inputSize, const uint8_t* salt, size_t saltSize,
                std::string_view info, uint8_t* out, size_t outSize);

// Overwrites size bytes in a way the compiler does not remove.
void WipeSecret(void* data, size_t size);

// Derived keys by (password, salt, params). The password itself is not
// kept: entries are found by a SHA-256 of it. Derivations counts the scrypt
// runs this cache made, the figure that shows one derivation per job.
class CDerivedKeyCache {
  public:
    CDerivedKeyCache() = default;
    ~CDerivedKeyCache();
    CDerivedKeyCache(const CDerivedKeyCache&) = delete;
    CDerivedKeyCache& operator=(const CDerivedKeyCache&) = delete;

    // The key of password and salt under params, derived on the first call
    // and taken from the cache after. False as DeriveScryptKey.
    bool Get(std::string_view password, const Salt128& salt, const ScryptParams& params,
             Key256* key);
    uint64_t Derivations() const;
    // Forgets every key (wiped).
    void Clear();

  private:
    struct Entry {
        std::array<uint8_t, 32> passwordHash;
        Salt128 salt;
        ScryptParams params;
        auto operator<=>(const Entry&) const = default;
    };

    mutable std::mutex mutex_;
    std::map<Entry, Key256> keys_;
    uint64_t derivations_ = 0;
};

}  // namespace kv
