#pragma once
// CGcmChunkCipher seals and opens the chunks of the authenticated file
// format with AES-256-GCM: one key per file, one library context per
// stream (the key schedule is computed once; each chunk only sets its
// nonce). Chunk i's 12-byte nonce is i as an 11-byte big-endian number
// followed by 1 for the file's last chunk and 0 for every other, so a
// chunk moved to another place, or a file cut at a chunk boundary, fails
// its tag. The associated data (the file's header) is bound into every tag.
// Not thread-safe: one per stream and thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/KeyDerivation.h"

struct evp_cipher_ctx_st;

namespace kv {

class CGcmChunkCipher {
  public:
    static constexpr size_t kTagSize = 16;
    static constexpr size_t kNonceSize = 12;

    CGcmChunkCipher() = default;
    ~CGcmChunkCipher();
    CGcmChunkCipher(const CGcmChunkCipher&) = delete;
    CGcmChunkCipher& operator=(const CGcmChunkCipher&) = delete;

    // Loads key for sealing (or opening) with associatedData bound into
    // every chunk. False when the library fails.
    bool Init(const Key256& key, const uint8_t* associatedData, size_t associatedSize,
              bool sealing);

    // out[0, size) = in[0, size) enciphered, tag = its 16-byte tag. in and
    // out may be the same buffer. False when the library fails.
    bool Seal(uint64_t index, bool last, const uint8_t* in, size_t size, uint8_t* out,
              uint8_t tag[kTagSize]);
    // out[0, size) = the plain bytes of in[0, size) when tag verifies for
    // this index and flag; false otherwise, and out is then wiped: nothing
    // of a chunk that failed may be used.
    bool Open(uint64_t index, bool last, const uint8_t* in, size_t size,
              const uint8_t tag[kTagSize], uint8_t* out);

    static void ChunkNonce(uint64_t index, bool last, uint8_t nonce[kNonceSize]);

  private:
    evp_cipher_ctx_st* context_ = nullptr;
    std::vector<uint8_t> associated_;
    bool sealing_ = true;
};

}  // namespace kv
