// File-name encryption with a fixed password. Input: a mode byte, the bytes
// of a folder's header file, "|NAME|", then names one per line. For every
// name: DecryptName gives nothing or a usable file name; a name that
// DecryptItemName accepts encrypts back to exactly itself (its extension kept); a plain name
// that EncryptItemName encrypts decrypts back byte for byte. The header file
// is read from a folder in a temporary tree (as "[X].meta", or through an
// "[ID-...]" marker), looked up from a folder below it, used to show names,
// and checked by EnsureHeaderFile.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "crypto/CryptoContext.h"
#include "crypto/CryptoPrimitives.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/NameCrypt.h"
#include "crypto/PasswordLookup.h"
#include "platform/FileSystem.h"

namespace {

constexpr const char* kPassword = "fuzz password";

class FixedPasswords final : public kv::IPasswordLookup {
  public:
    explicit FixedPasswords(bool known) : known_(known) {}
    bool Lookup(std::string_view, std::string* password) override {
        if (!known_) return false;
        *password = kPassword;
        return true;
    }
    bool Prompt(std::string_view, std::string* password) override {
        // A wrong answer first, then the right one: the retry path runs too.
        *password = prompts_++ == 0 ? "wrong" : kPassword;
        return prompts_ < 4;
    }

  private:
    bool known_;
    int prompts_ = 0;
};

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos &&
           name.substr(0, kv::kEncryptedNamePrefix.size()) != kv::kEncryptedNamePrefix;
}

void CheckName(const kv::CCryptoContext& context, std::string_view name, bool isFolder) {
    if (std::optional<std::string> plain =
            kv::DecryptName(context.Key(), kv::kNameCounterBlock, name)) {
        kv::fuzz::Check(IsPlainFileName(*plain) || plain->substr(0, 3) == "[X]",
                        "DecryptName gave a name no file can have", *plain);
    }
    std::string decrypted;
    if (kv::DecryptItemName(context, name, isFolder, &decrypted) == kv::kNameDone) {
        // The encrypted part must encrypt back to exactly itself; a file's
        // extension (from its last dot on) is kept as it stands, also one
        // that another program left on a wholly encrypted name.
        std::string_view base = name, tail;
        const size_t dot = name.rfind('.');
        if (!isFolder && dot != std::string_view::npos && dot >= kv::kEncryptedNamePrefix.size()) {
            base = name.substr(0, dot);
            tail = name.substr(dot);
        }
        kv::fuzz::Check(IsPlainFileName(decrypted), "a decrypted name is no file name", name);
        const std::string_view plain = std::string_view(decrypted).substr(
            0, decrypted.size() >= tail.size() ? decrypted.size() - tail.size() : 0);
        kv::fuzz::Check(std::string_view(decrypted).ends_with(tail) &&
                            kv::EncryptName(context, plain) == std::string(base),
                        "a decrypted name does not encrypt back to itself", name);
    }
    if (IsPlainFileName(name)) {
        std::string encrypted;
        if (kv::EncryptItemName(context, name, isFolder, &encrypted) == kv::kNameDone) {
            std::string back;
            kv::fuzz::Check(
                kv::DecryptItemName(context, encrypted, isFolder, &back) == kv::kNameDone &&
                    back == name,
                "an encrypted name does not decrypt to itself", name);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const std::vector<std::string_view> fields =
        kv::fuzz::SplitFields(kv::fuzz::AsText(data + 1, size - 1), "|NAME|", 2);
    const std::vector<std::string_view> names = kv::fuzz::SplitFields(fields[1], "\n", 8);
    const bool isFolder = (mode & 8) != 0;

    std::unique_ptr<kv::CCryptoContext> context = kv::CCryptoContext::CreateWithCounter(
        kPassword, (mode & 16) ? "names" : "", kv::kNameCounterBlock);
    kv::fuzz::Check(context != nullptr, "no crypto context");
    for (std::string_view name : names) CheckName(*context, name, isFolder);

    // The header file: as given, or a valid header of the password followed
    // by the given bytes.
    std::string header(fields[0]);
    if (mode & 2) {
        uint8_t built[kv::kCryptoHeaderSize];
        kv::fuzz::Check(kv::CCryptoStreamHelper::BuildHeader(*context, built), "no header");
        header.insert(0, reinterpret_cast<const char*>(built), sizeof built);
    }
    kv::fuzz::FuzzTempDir dir;
    const bool marker = (mode & 4) != 0;
    const std::string folder = dir / (marker ? "box [ID-hdr]" : "box");
    const std::string below = folder + "/inner";
    std::filesystem::create_directories(below);
    kv::fuzz::WriteWholeFile(folder + (marker ? "/hdr.meta" : "/[X].meta"), header);

    kv::IFileSystem& fs = kv::IFileSystem::Default();
    const std::optional<kv::CryptoMeta> own = kv::ReadFolderHeader(fs, folder);
    // A file with the authenticated format's magic is a header even when
    // cut short (a damaged one, which no password verifies).
    const bool format2 =
        kv::HasNameHeader2Magic(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    kv::fuzz::Check(own.has_value() == (format2 || header.size() >= kv::kCryptoHeaderSize),
                    "a header file was read wrongly");
    if (own) kv::fuzz::Check(own->identifierText.size() <= 15, "identifier longer than 15 bytes");
    kv::HeaderCache cache;
    const std::optional<kv::CryptoMeta> found = kv::FindHeaderFile(fs, below, &cache);
    kv::fuzz::Check(found.has_value() == own.has_value(), "the header above was not found");

    FixedPasswords passwords((mode & 32) != 0);
    for (std::string_view name : names) {
        if (std::optional<std::string> shown =
                kv::DecryptNameForDisplay(fs, below, name, passwords, &cache)) {
            kv::fuzz::Check(!shown->empty(), "an empty name is shown");
        }
    }

    std::string headerPath;
    const kv::HeaderOutcome outcome = kv::EnsureHeaderFile(fs, *context, below, &headerPath);
    if (outcome == kv::HeaderOutcome::kReady) {
        kv::HeaderCache fresh;
        const std::optional<kv::CryptoMeta> governing = kv::FindHeaderFile(fs, below, &fresh);
        kv::fuzz::Check(governing && kv::CCryptoStreamHelper::VerifyPassword(
                                         context->Key(), governing->header.data()),
                        "a ready folder has no header of the password", headerPath);
    } else if (outcome == kv::HeaderOutcome::kOtherPassword) {
        kv::fuzz::Check(
            own && !kv::CCryptoStreamHelper::VerifyPassword(context->Key(), own->header.data()),
            "a header of the password was taken for another one");
    }
    return 0;
}
