/*
 * Gathers helpers shared by the crypto streams and headers: buffer allocation, MD5 through
 * OpenSSL's EVP interface, the password key, the header's identifier field, counter arithmetic and
 * a one-call key-stream XOR.
 */
#include "crypto/CryptoPrimitives.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kv {

bool AllocateStreamBuffers(uint32_t sizeHint, uint32_t* capacity, std::unique_ptr<uint8_t[]>* out,
                           std::unique_ptr<uint8_t[]>* work) {
    *capacity = sizeHint < 512 ? 4096 : sizeHint / 16 * 16;
    // A sizeHint of 300 gives 4096 and 1000 gives 992; the () zero-fills both buffers.
    out->reset(new (std::nothrow) uint8_t[*capacity]());
    work->reset(new (std::nothrow) uint8_t[*capacity]());
    if (*out && *work) return true;
    out->reset();
    work->reset();
    return false;
}

bool Md5(const void* data, size_t size, AesBlock* digest) {
    unsigned int length = 0;
    static const char kNothing = 0;
    // This gives EVP_Digest a valid pointer even for a null, empty input.
    if (data == nullptr) data = &kNothing;
    if (EVP_Digest(data, size, digest->data(), &length, EVP_md5(), nullptr) != 1) return false;
    // Any length other than the 16 bytes of an AesBlock counts as failure.
    return length == digest->size();
}

bool DeriveKey(std::string_view password, AesBlock* key) {
    return Md5(password.data(), password.size(), key);
}

AesBlock IdentifierField(std::string_view identifier) {
    AesBlock field{};
    // A 16-byte identifier whose last character spans bytes 14 and 15 is cut to 14 bytes.
    size_t size = std::min<size_t>(identifier.size(), 15);
    // A cut inside a UTF-8 character would leave half of it in the header:
    // back up over its continuation bytes (10xxxxxx) and drop it whole.
    if (size < identifier.size()) {
        while (size > 0 && (static_cast<unsigned char>(identifier[size]) & 0xC0) == 0x80) --size;
    }
    // An empty view may carry a null pointer, which memcpy must not get.
    if (size > 0) std::memcpy(field.data(), identifier.data(), size);
    return field;
}

AesBlock CounterAt(const AesBlock& counter, uint64_t blocks) {
    AesBlock result = counter;
    // The cast keeps the low 32 bits, matching the wrap modulo 2^32: 2^32 + 3 blocks advance by 3.
    CAesCtr::AdvanceCounter(&result, static_cast<uint32_t>(blocks));
    return result;
}

bool XorKeyStream(const AesBlock& key, const AesBlock& initialCounter, uint8_t* data, size_t size) {
    CAesCtr engine;
    if (!engine.Load(key, initialCounter)) return false;
    const size_t whole = size / 16 * 16;
    if (whole > 0 && engine.Process(data, whole, data, whole) != whole) return false;
    if (whole < size) {
        // A 20-byte input XORs 16 bytes with block 0, then its last 4 with the start of block 1
        // through a zeroed scratch block.
        uint8_t block[16] = {};
        std::memcpy(block, data + whole, size - whole);
        if (engine.Process(block, 16, block, 16) != 16) return false;
        std::memcpy(data + whole, block, size - whole);
    }
    return true;
}

}  // namespace kv
