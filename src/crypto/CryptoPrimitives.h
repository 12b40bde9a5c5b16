#pragma once
// The small building blocks around the cipher: MD5, the key derived from a
// password, the 16-byte identifier field of the encrypted-file header, and a
// one-call key-stream XOR for short texts such as names. Stateless;
// thread-safe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/AesCtr.h"

namespace kv {

// The two equal-sized buffers of a crypto stream: 4096 bytes when sizeHint
// is below 512, else sizeHint rounded down to a multiple of 16 blocks' bytes.
// False (both buffers released) when they cannot be allocated.
bool AllocateStreamBuffers(uint32_t sizeHint, uint32_t* capacity, std::unique_ptr<uint8_t[]>* out,
                           std::unique_ptr<uint8_t[]>* work);

// MD5 (RFC 1321) of bytes. False only when the digest is unavailable.
bool Md5(const void* data, size_t size, AesBlock* digest);

// The cipher key of a password: MD5 of its UTF-8 bytes (no terminator; an
// empty password hashes zero bytes).
bool DeriveKey(std::string_view password, AesBlock* key);

// The identifier field: the UTF-8 bytes of identifier, at most the first
// 15 and never part of a character (a cut drops a character that does not
// fit whole), the rest zero, so the 16th byte is always zero.
AesBlock IdentifierField(std::string_view identifier);

// counter with its last four bytes, read as a big-endian number, increased
// by blocks modulo 2^32 (bytes 0..11 unchanged): the counter block of
// key-stream block `blocks` of a stream that starts at counter.
AesBlock CounterAt(const AesBlock& counter, uint64_t blocks);

// XORs data[0, size) with the key stream of key and initialCounter, starting
// with key-stream block 0 at data[0]; size need not be a multiple of 16.
// False when the engine cannot be loaded.
bool XorKeyStream(const AesBlock& key, const AesBlock& initialCounter, uint8_t* data, size_t size);

}  // namespace kv
