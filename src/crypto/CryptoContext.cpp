#include "crypto/CryptoContext.h"

#include <new>

#include "crypto/CryptoPrimitives.h"

namespace kv {

CCryptoContext::~CCryptoContext() {
    volatile uint8_t* k = key_.data();
    for (size_t i = 0; i < key_.size(); ++i) k[i] = 0;
}

bool CCryptoContext::Init(std::string_view password, std::string_view identifier) {
    if (!DeriveKey(password, &key_)) return false;
    identifier_ = IdentifierField(identifier);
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
    if (!random_.Fill(counter.data(), counter.size()) || !random_.Fill(check.data(), check.size()))
        return false;
    for (size_t i = 12; i < 16; ++i) counter[i] = 0;
    initialCounter_ = counter;
    checkBlock_ = check;
    return true;
}

}  // namespace kv
