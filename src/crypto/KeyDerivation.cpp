/*
 * Derives keys with OpenSSL: scrypt for passwords, within fixed cost bounds and with a
 * process-wide run count, and HKDF-SHA256 for subkeys. CDerivedKeyCache keeps finished scrypt keys
 * under one mutex, keyed by a password digest, salt and params, and wipes them when cleared or
 * destroyed.
 */
#include "crypto/KeyDerivation.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <atomic>

namespace kv {

namespace {

constexpr uint64_t kMaxScryptMemory = uint64_t{1} << 30;

std::atomic<uint64_t> scryptRuns{0};

// Example with the defaults (log2N 16, r 8, p 1): 128 * 8 * (65536 + 1 + 2) = 67,111,936 bytes,
// about 64 MiB.
uint64_t ScryptMemory(const ScryptParams& params) {
    // scrypt's own buffers: 128 * r * N for V, 128 * r * p for B, plus a
    // little; the library refuses anything above maxmem.
    return 128ull * params.r * ((uint64_t{1} << params.log2N) + params.p + 2);
}

}  // namespace

bool ScryptParamsAcceptable(const ScryptParams& params) {
    if (params.log2N < 1 || params.log2N > 22) return false;
    if (params.r < 1 || params.r > 32) return false;
    if (params.p < 1 || params.p > 16) return false;
    // The ranges alone are not enough: log2N 22 with r 32 needs 128 * 32 * 2^22 = 16 GiB and is
    // refused here.
    return ScryptMemory(params) <= kMaxScryptMemory;
}

bool DeriveScryptKey(std::string_view password, const Salt128& salt, const ScryptParams& params,
                     Key256* key) {
    // Zeroed first, so every false return leaves a zero key.
    key->fill(0);
    if (!ScryptParamsAcceptable(params)) return false;
    // Counted before the run, so failed runs count too; params refused above do not.
    scryptRuns.fetch_add(1, std::memory_order_relaxed);
    // maxmem is 1 MiB above the bound checked above, so params accepted there are not refused by
    // the library over the small overhead the estimate leaves out.
    const int ok = EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(),
                                  uint64_t{1} << params.log2N, params.r, params.p,
                                  kMaxScryptMemory + (uint64_t{1} << 20), key->data(), key->size());
    if (ok != 1) {
        key->fill(0);
        return false;
    }
    return true;
}

uint64_t ScryptRunCount() {
    return scryptRuns.load(std::memory_order_relaxed);
}

bool HkdfSha256(const uint8_t* inputKey, size_t inputSize, const uint8_t* salt, size_t saltSize,
                std::string_view info, uint8_t* out, size_t outSize) {
    // HKDF can expand to at most 255 hash lengths: 255 * 32 = 8160 bytes.
    if (outSize == 0 || outSize > 255 * 32) return false;
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) return false;
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    // The context keeps its own reference to the algorithm, so it can be released here.
    EVP_KDF_free(kdf);
    if (context == nullptr) return false;
    char digest[] = "SHA256";
    OSSL_PARAM params[5];
    size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                                    const_cast<uint8_t*>(inputKey), inputSize);
    // With no salt parameter, HKDF falls back to its default salt.
    if (saltSize > 0)
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                        const_cast<uint8_t*>(salt), saltSize);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                                    const_cast<char*>(info.data()), info.size());
    params[n] = OSSL_PARAM_construct_end();
    const bool ok = EVP_KDF_derive(context, out, outSize, params) == 1;
    EVP_KDF_CTX_free(context);
    // A failed derivation leaves no partial output behind.
    if (!ok) OPENSSL_cleanse(out, outSize);
    return ok;
}

void WipeSecret(void* data, size_t size) {
    OPENSSL_cleanse(data, size);
}

CDerivedKeyCache::~CDerivedKeyCache() {
    Clear();
}

bool CDerivedKeyCache::Get(std::string_view password, const Salt128& salt,
                           const ScryptParams& params, Key256* key) {
    Entry entry{};
    unsigned int hashSize = 0;
    // Hashed before taking the lock, so other threads are not kept waiting for it.
    if (EVP_Digest(password.data(), password.size(), entry.passwordHash.data(), &hashSize,
                   EVP_sha256(), nullptr) != 1 ||
        hashSize != entry.passwordHash.size())
        return false;
    entry.salt = salt;
    entry.params = params;
    // The lock is held while deriving: a second thread asking for the same
    // key waits for it instead of deriving it again.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = keys_.find(entry);
    if (found != keys_.end()) {
        *key = found->second;
        return true;
    }
    // Only a success is counted and stored; after a failure nothing is cached and the next call
    // derives again.
    if (!DeriveScryptKey(password, salt, params, key)) return false;
    ++derivations_;
    keys_.emplace(entry, *key);
    return true;
}

uint64_t CDerivedKeyCache::Derivations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return derivations_;
}

void CDerivedKeyCache::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys are overwritten first, since clearing the map frees their memory without erasing it.
    for (auto& [entry, key] : keys_) WipeSecret(key.data(), key.size());
    keys_.clear();
}

}  // namespace kv
