#include "crypto/SivNameCipher.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "crypto/Base64.h"
#include "text/FileName.h"

namespace kv {

namespace {

constexpr std::string_view kPrefix = "[X]";
constexpr std::string_view kNameKeyInfo = "Kestrovane v2 names";
constexpr size_t kTagSize = 16;

struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The library's AES-256-SIV, fetched once: fetching walks the provider
// tables, which costs more than sealing a name.
const EVP_CIPHER* SivCipher() {
    static const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-256-SIV", nullptr));
    return cipher.get();
}

std::string ToNameText(std::string_view bytes) {
    std::string text = Base64Encode(bytes);
    std::replace(text.begin(), text.end(), '/', '-');
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// The SIV pass over data: encrypting gives tag || ciphertext, decrypting
// takes it and gives the plain bytes only when the tag verifies.
bool RunSiv(const SivKey& key, const FolderValue& value, bool encrypt, const uint8_t* in,
            size_t inSize, uint8_t* tag, uint8_t* out) {
    const EVP_CIPHER* cipher = SivCipher();
    if (cipher == nullptr || inSize > 4096) return false;
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex2(context.get(), cipher, key.data(), nullptr, encrypt ? 1 : 0,
                                       nullptr) != 1)
        return false;
    if (!encrypt && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) != 1)
        return false;
    int written = 0;
    // Associated data first, then the whole name in one call, as SIV needs.
    if (EVP_CipherUpdate(context.get(), nullptr, &written, value.data(), value.size()) != 1)
        return false;
    if (EVP_CipherUpdate(context.get(), out, &written, in, static_cast<int>(inSize)) != 1 ||
        static_cast<size_t>(written) != inSize)
        return false;
    int last = 0;
    if (EVP_CipherFinal_ex(context.get(), out + written, &last) != 1 || last != 0) return false;
    if (encrypt && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, tag) != 1)
        return false;
    return true;
}

}  // namespace

std::optional<CSivNameCipher> CSivNameCipher::FromJobKey(const Key256& jobKey,
                                                         const FolderValue& folderValue) {
    CSivNameCipher cipher;
    if (!HkdfSha256(jobKey.data(), jobKey.size(), nullptr, 0, kNameKeyInfo, cipher.nameKey_.data(),
                    cipher.nameKey_.size()))
        return std::nullopt;
    cipher.folderValue_ = folderValue;
    return cipher;
}

CSivNameCipher::~CSivNameCipher() {
    WipeSecret(nameKey_.data(), nameKey_.size());
}

std::optional<std::string> CSivNameCipher::Seal(std::string_view plain) const {
    if (plain.empty() || plain.starts_with(kPrefix)) return std::nullopt;
    std::string sealed(kTagSize + plain.size(), '\0');
    uint8_t* bytes = reinterpret_cast<uint8_t*>(sealed.data());
    if (!RunSiv(nameKey_, folderValue_, true, reinterpret_cast<const uint8_t*>(plain.data()),
                plain.size(), bytes, bytes + kTagSize))
        return std::nullopt;
    return std::string(kPrefix) + ToNameText(sealed);
}

CSivNameCipher::Opened CSivNameCipher::Open(std::string_view name, std::string* plain) const {
    if (!name.starts_with(kPrefix)) return Opened::kNotOurs;
    const std::string_view text = name.substr(kPrefix.size());
    std::string base64(text);
    std::replace(base64.begin(), base64.end(), '-', '/');
    std::string sealed = Base64Decode(base64);
    // A tag and at least one byte of name; and the text must be the one
    // spelling the encoder gives those bytes, or a flipped character the
    // decoder ignores would pass unnoticed.
    if (sealed.size() <= kTagSize || ToNameText(sealed) != text) {
        // Text of the right alphabet that does not decode to a sealed name
        // was still meant as one: a cut or altered name is damage.
        return sealed.empty() ? Opened::kNotOurs : Opened::kDamaged;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(sealed.data());
    std::string opened(sealed.size() - kTagSize, '\0');
    if (!RunSiv(nameKey_, folderValue_, false, bytes + kTagSize, opened.size(), bytes,
                reinterpret_cast<uint8_t*>(opened.data())))
        return Opened::kDamaged;
    // Authenticated bytes are what was sealed; a name job never seals a
    // name no file may have, so such bytes mean a foreign tool made them.
    if (!CFileName::IsPlain(opened)) return Opened::kDamaged;
    *plain = std::move(opened);
    return Opened::kPlain;
}

}  // namespace kv
