/*
 * Seals and opens the authenticated format's chunks through one OpenSSL AES-256-GCM context. Init
 * creates the context once, records the direction, copies the associated data and loads the key
 * with no nonce. Each Seal or Open then resets only the nonce that ChunkNonce derives, feeds the
 * associated data, then the chunk, and finally makes or checks the tag. Init must come before
 * either call, and a call whose direction differs from Init's is refused.
 */
#include "crypto/GcmChunkCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

namespace kv {

CGcmChunkCipher::~CGcmChunkCipher() {
    if (context_) EVP_CIPHER_CTX_free(context_);
}

void CGcmChunkCipher::ChunkNonce(uint64_t index, bool last, uint8_t nonce[kNonceSize]) {
    // Bytes 0..2 are the high bytes of the 11-byte index, zero below 2^64 chunks.
    nonce[0] = nonce[1] = nonce[2] = 0;
    // Big-endian from nonce[3]. Index 0x0102 gives nonce[9] = 0x01, nonce[10] = 0x02, and zeros in
    // bytes 3 to 8.
    for (int i = 0; i < 8; ++i) nonce[3 + i] = static_cast<uint8_t>(index >> (56 - 8 * i));
    nonce[11] = last ? 1 : 0;
}

bool CGcmChunkCipher::Init(const Key256& key, const uint8_t* associatedData, size_t associatedSize,
                           bool sealing) {
    // The library takes lengths as int, so larger sizes are refused here and in Seal and Open.
    if (associatedSize > INT_MAX) return false;
    if (!context_) context_ = EVP_CIPHER_CTX_new();
    if (!context_) return false;
    sealing_ = sealing;
    associated_.assign(associatedData, associatedData + associatedSize);
    // The 12-byte nonce is GCM's default length; the key schedule is made
    // here once and kept when later calls set only the nonce.
    const int ok =
        sealing ? EVP_EncryptInit_ex(context_, EVP_aes_256_gcm(), nullptr, key.data(), nullptr)
                : EVP_DecryptInit_ex(context_, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
    return ok == 1;
}

bool CGcmChunkCipher::Seal(uint64_t index, bool last, const uint8_t* in, size_t size, uint8_t* out,
                           uint8_t tag[kTagSize]) {
    if (!context_ || !sealing_ || size > INT_MAX) return false;
    uint8_t nonce[kNonceSize];
    ChunkNonce(index, last, nonce);
    int n = 0;
    // With a null cipher and key, the loaded key schedule is kept and only the nonce is reset.
    if (EVP_EncryptInit_ex(context_, nullptr, nullptr, nullptr, nonce) != 1) return false;
    // The associated data goes in with a null output buffer and must come before the chunk's
    // bytes.
    if (!associated_.empty() && EVP_EncryptUpdate(context_, nullptr, &n, associated_.data(),
                                                  static_cast<int>(associated_.size())) != 1)
        return false;
    // An empty chunk skips this step but still gets a tag over the nonce and the associated data.
    if (size > 0 && EVP_EncryptUpdate(context_, out, &n, in, static_cast<int>(size)) != 1)
        return false;
    // GCM's final step writes no bytes; out + size is only a position.
    if (EVP_EncryptFinal_ex(context_, out + size, &n) != 1) return false;
    return EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
}

bool CGcmChunkCipher::Open(uint64_t index, bool last, const uint8_t* in, size_t size,
                           const uint8_t tag[kTagSize], uint8_t* out) {
    if (!context_ || sealing_ || size > INT_MAX) return false;
    uint8_t nonce[kNonceSize];
    ChunkNonce(index, last, nonce);
    int n = 0;
    bool ok = EVP_DecryptInit_ex(context_, nullptr, nullptr, nullptr, nonce) == 1;
    ok =
        ok && (associated_.empty() || EVP_DecryptUpdate(context_, nullptr, &n, associated_.data(),
                                                        static_cast<int>(associated_.size())) == 1);
    ok = ok && (size == 0 || EVP_DecryptUpdate(context_, out, &n, in, static_cast<int>(size)) == 1);
    // The expected tag must be set before DecryptFinal, which compares it. The const_cast is there
    // because the control call takes a non-const pointer.
    ok = ok && EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_TAG, kTagSize,
                                   const_cast<uint8_t*>(tag)) == 1;
    ok = ok && EVP_DecryptFinal_ex(context_, out + size, &n) == 1;
    // Update has already written plain bytes into out before the tag was checked, so they are
    // wiped when any step fails.
    if (!ok && size > 0) OPENSSL_cleanse(out, size);
    return ok;
}

}  // namespace kv
