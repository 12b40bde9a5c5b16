/*
 * Holds what encrypting files under one password needs: the derived key, the password, the
 * identifier field, a counter, a check block and a per-run salt. CreateForFiles draws a fresh
 * counter, check block and nonce. CreateWithCounter takes its counter from the caller and draws
 * only the check block. SealingKey serves writing and OpeningKey reading, both through keys_.
 */
#include "crypto/CryptoContext.h"

#include <new>

#include "crypto/CryptoPrimitives.h"

namespace kv {

CCryptoContext::~CCryptoContext() {
    volatile uint8_t* k = key_.data();
    for (size_t i = 0; i < key_.size(); ++i) k[i] = 0;
    WipeSecret(password_.data(), password_.size());
}

bool CCryptoContext::Init(std::string_view password, std::string_view identifier) {
    // Derivation comes first, so on failure identifier and password stay unset and the factories
    // return nullptr.
    if (!DeriveKey(password, &key_)) return false;
    identifier_ = IdentifierField(identifier);
    password_.assign(password);
    return true;
}

std::unique_ptr<CCryptoContext> CCryptoContext::CreateForFiles(std::string_view password,
                                                               std::string_view identifier) {
    std::unique_ptr<CCryptoContext> context(new (std::nothrow) CCryptoContext());
    if (!context || !context->Init(password, identifier) || !context->RenewFileKeys())
        return nullptr;
    return context;
}

std::unique_ptr<CCryptoContext> CCryptoContext::CreateWithCounter(std::string_view password,
                                                                  std::string_view identifier,
                                                                  const AesBlock& initialCounter) {
    std::unique_ptr<CCryptoContext> context(new (std::nothrow) CCryptoContext());
    if (!context || !context->Init(password, identifier)) return nullptr;
    context->initialCounter_ = initialCounter;
    if (!context->random_.Fill(context->checkBlock_.data(), context->checkBlock_.size()))
        return nullptr;
    return context;
}

bool CCryptoContext::RenewFileKeys() {
    AesBlock counter, check;
    FileNonce nonce;
    // All three are drawn into locals before any member changes, so a failed draw keeps the
    // previous counter, check block and nonce.
    if (!random_.Fill(counter.data(), counter.size()) ||
        !random_.Fill(check.data(), check.size()) || !random_.Fill(nonce.data(), nonce.size()))
        return false;
    nonce_ = nonce;
    // Bytes 0..11 stay random, and the 32-bit block number in bytes 12..15 starts at 0.
    for (size_t i = 12; i < 16; ++i) counter[i] = 0;
    initialCounter_ = counter;
    checkBlock_ = check;
    return true;
}

bool CCryptoContext::SealingKey(Salt128* salt, ScryptParams* cost, Key256* key) {
    // One salt per run: every file the run writes shares it, so reading the
    // tree back costs one derivation too.
    if (!runSaltDrawn_) {
        // On a failed draw the flag stays false, so the next call draws again.
        if (!random_.Fill(runSalt_.data(), runSalt_.size())) return false;
        runSaltDrawn_ = true;
    }
    *salt = runSalt_;
    *cost = cost_;
    return keys_.Get(password_, runSalt_, cost_, key);
}

bool CCryptoContext::OpeningKey(const Salt128& salt, const ScryptParams& cost, Key256* key) {
    // Uses the salt and cost stored with the data rather than this run's, so files sealed by other
    // runs still open.
    return keys_.Get(password_, salt, cost, key);
}

}  // namespace kv
