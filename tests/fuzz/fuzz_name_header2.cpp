// The authenticated name format under a fixed password. Input: the bytes of
// a folder's "[X].meta", "|NAME|", then names one per line. The header is
// parsed (and must serialize back to the bytes it came from), read from a
// real folder, and, when it is cheap enough to derive, opened with the
// password; then every name is decrypted as a job and as the display path
// would. No name may come back plain unless it authenticates: a name that
// opens must be exactly the name its plain text seals to, and every
// one-character change of it must fail.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "crypto/KeyDerivation.h"
#include "crypto/NameCrypt.h"
#include "crypto/NameHeader2.h"
#include "crypto/PasswordLookup.h"
#include "crypto/SivNameCipher.h"
#include "platform/FileSystem.h"

namespace {

constexpr const char* kPassword = "fuzz password";

class FixedPassword final : public kv::IPasswordLookup {
  public:
    bool Lookup(std::string_view, std::string* password) override {
        *password = kPassword;
        return true;
    }
    bool Prompt(std::string_view, std::string*) override { return false; }
};

// Derivations above this cost would make the fuzzer crawl; the format
// accepts more, which the parser's own limits cover.
bool CheapEnough(const kv::ScryptParams& params) {
    return params.log2N <= 6 && params.r <= 8 && params.p <= 2;
}

void CheckOpened(const kv::CSivNameCipher& cipher, std::string_view name) {
    std::string plain;
    if (cipher.Open(name, &plain) != kv::CSivNameCipher::Opened::kPlain) return;
    kv::fuzz::Check(cipher.Seal(plain) == std::string(name),
                    "a name opened that is not what its plain text seals to", name);
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
    for (size_t i = kv::kEncryptedNamePrefix.size(); i < name.size(); ++i) {
        std::string changed(name);
        const size_t at = alphabet.find(name[i]);
        changed[i] = at == std::string::npos ? 'A' : alphabet[(at + 1) % alphabet.size()];
        std::string other;
        kv::fuzz::Check(cipher.Open(changed, &other) != kv::CSivNameCipher::Opened::kPlain,
                        "an altered name opened", changed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> fields =
        kv::fuzz::SplitFields(kv::fuzz::AsText(data, size), "|NAME|", 2);
    const std::string header(fields[0]);
    const std::vector<std::string_view> names = kv::fuzz::SplitFields(fields[1], "\n", 8);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(header.data());

    const std::optional<kv::NameHeader2> parsed = kv::ParseNameHeader2(bytes, header.size());
    if (parsed) {
        kv::fuzz::Check(kv::ScryptParamsAcceptable(parsed->scrypt), "a costly header was taken");
        const kv::NameHeader2Bytes back = kv::SerializeNameHeader2(*parsed);
        kv::fuzz::Check(std::string(back.begin(), back.end()) == header.substr(0, back.size()),
                        "a header does not serialize back to its bytes");
    }

    // The same bytes as a real folder's header, in a folder whose own name
    // is encrypted (where only this format counts).
    kv::fuzz::FuzzTempDir dir;
    const std::string folder = dir / "[X]box";
    std::filesystem::create_directories(folder);
    kv::fuzz::WriteWholeFile(folder + "/[X].meta", header);
    kv::IFileSystem& fs = kv::IFileSystem::Default();
    const std::optional<kv::CryptoMeta> own = kv::ReadFolderHeader(fs, folder);
    kv::fuzz::Check(own.has_value() == kv::HasNameHeader2Magic(bytes, header.size()),
                    "an encrypted folder's header was read wrongly");
    if (own) kv::fuzz::Check(own->v2.has_value() == parsed.has_value(), "parsed differently");
    if (!parsed || !CheapEnough(parsed->scrypt)) return 0;

    kv::CDerivedKeyCache keys;
    bool wrong = false;
    const std::optional<kv::CSivNameCipher> cipher =
        kv::OpenNameHeader2(*parsed, kPassword, keys, &wrong);
    FixedPassword password;
    kv::HeaderCache cache;
    for (std::string_view name : names) {
        std::optional<std::string> shown =
            kv::DecryptNameForDisplay(fs, folder, name, password, &cache, &keys);
        const kv::NameCheck check =
            kv::CheckEncryptedName(fs, folder, name, false, kPassword, keys, &cache);
        if (!cipher) {
            kv::fuzz::Check(!shown, "a name was shown under a header the password fails", name);
            kv::fuzz::Check(check == kv::NameCheck::kWrongPassword,
                            "the check missed the password");
            continue;
        }
        CheckOpened(*cipher, name);
        std::string plain;
        const int code = kv::DecryptItemName(*cipher, name, false, &plain);
        if (code == kv::kNameDone) {
            std::string again;
            kv::fuzz::Check(kv::EncryptItemName(*cipher, plain, false, &again) == kv::kNameDone &&
                                again == std::string(name),
                            "a decrypted name does not seal back to itself", name);
            kv::fuzz::Check(check == kv::NameCheck::kAuthentic, "the check disagrees", name);
        } else if (code == kv::kNameDamaged) {
            kv::fuzz::Check(!shown, "a damaged name was shown as plain", name);
            kv::fuzz::Check(check == kv::NameCheck::kDamaged, "the check missed damage", name);
        }
    }
    return 0;
}
