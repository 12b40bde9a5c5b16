#include "crypto/NameCrypt.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "crypto/Base64.h"
#include "crypto/CryptoContext.h"
#include "crypto/CryptoPrimitives.h"
#include "crypto/CryptoStreamHelper.h"
#include "crypto/PasswordLookup.h"
#include "crypto/RandomSource.h"
#include "platform/Path.h"
#include "text/FileName.h"
#include "text/Utf8.h"

namespace kv {

namespace {

constexpr size_t kIdentifierOffset = 16;
constexpr std::string_view kMarkerOpen = "[ID-";
constexpr int kDisplayAttempts = 3;

bool StartsWithPrefix(std::string_view name) {
    return name.starts_with(kEncryptedNamePrefix);
}

// Splits an encrypted file name before its last dot: the Base64 text holds
// no dot, so whatever follows it is the plain extension, kept verbatim.
void SplitEncryptedName(std::string_view name, std::string_view* base, std::string_view* tail) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < kEncryptedNamePrefix.size()) {
        *base = name;
        *tail = {};
    } else {
        *base = name.substr(0, dot);
        *tail = name.substr(dot);
    }
}

std::string JoinExtension(std::string_view base, std::string_view extension) {
    std::string name(base);
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

AesBlock BlockAt(const NameHeader& header, size_t offset) {
    AesBlock block;
    std::memcpy(block.data(), header.data() + offset, block.size());
    return block;
}

// Keys derived for showing names, kept for the life of the process: a
// folder listed again costs no second derivation.
CDerivedKeyCache& ProcessKeyCache() {
    static CDerivedKeyCache cache;
    return cache;
}

// The password for key from the cache, else from the user; nullopt for none.
std::optional<std::string> ObtainPassword(IPasswordLookup& passwords, std::string_view key) {
    std::string password;
    if (passwords.Lookup(key, &password) || passwords.Prompt(key, &password)) return password;
    return std::nullopt;
}

}  // namespace

// Header files are recognised by the text after the last dot alone, whatever
// stands before it: "[X].meta", "keys.meta", ".meta".
bool IsHeaderFileName(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos &&
           path::EqualsIgnoreAsciiCase(name.substr(dot + 1), kHeaderFileExtension);
}

std::optional<std::string> EncryptName(const AesBlock& key, const AesBlock& counter,
                                       std::string_view plain) {
    if (StartsWithPrefix(plain) || plain.empty()) return std::nullopt;
    std::string bytes(plain);
    if (!XorKeyStream(key, counter, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()))
        return std::nullopt;
    std::string text = Base64Encode(bytes);
    std::replace(text.begin(), text.end(), '/', '-');
    while (!text.empty() && text.back() == '=') text.pop_back();
    return std::string(kEncryptedNamePrefix) + text;
}

std::optional<std::string> EncryptName(const CCryptoContext& context, std::string_view plain) {
    return EncryptName(context.Key(), context.InitialCounter(), plain);
}

std::optional<std::string> DecryptName(const AesBlock& key, const AesBlock& counter,
                                       std::string_view name) {
    if (!StartsWithPrefix(name)) return std::nullopt;
    std::string text(name.substr(kEncryptedNamePrefix.size()));
    std::replace(text.begin(), text.end(), '-', '/');
    std::string bytes = Base64Decode(text);
    if (bytes.empty()) return std::nullopt;
    if (!XorKeyStream(key, counter, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()))
        return std::nullopt;
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    // Whatever a wrong key produces must not turn into a path.
    if (!CFileName::IsPlain(bytes)) return std::nullopt;
    return bytes;
}

void SplitPlainName(std::string_view name, std::string_view* base, std::string_view* extension) {
    const size_t dot = name.rfind('.');
    const bool split = dot != std::string_view::npos && dot + 1 < name.size() &&
                       name.substr(0, dot).find_first_not_of('.') != std::string_view::npos;
    *base = split ? name.substr(0, dot) : name;
    *extension = split ? name.substr(dot + 1) : std::string_view();
}

namespace {

// What both formats do with one item's name: a folder's whole name is
// encrypted, a file keeps its plain extension, and names already encrypted
// and header files are left alone.
int EncryptItemNameWith(
    std::string_view name, bool isFolder, std::string* newName,
    const std::function<std::optional<std::string>(std::string_view)>& encrypt) {
    if (StartsWithPrefix(name)) return kNameSkipped;
    if (isFolder) {
        std::optional<std::string> encrypted = encrypt(name);
        if (!encrypted) return kNameFailed;
        *newName = std::move(*encrypted);
        return kNameDone;
    }
    if (IsHeaderFileName(name)) return kNameSkipped;
    std::string_view base, extension;
    SplitPlainName(name, &base, &extension);
    std::optional<std::string> encrypted = encrypt(base);
    if (!encrypted) return kNameFailed;
    *newName = JoinExtension(*encrypted, extension);
    return kNameDone;
}

}  // namespace

int EncryptItemName(const CCryptoContext& context, std::string_view name, bool isFolder,
                    std::string* newName) {
    return EncryptItemNameWith(name, isFolder, newName, [&context](std::string_view plain) {
        return EncryptName(context, plain);
    });
}

int DecryptItemName(const CCryptoContext& context, std::string_view name, bool isFolder,
                    std::string* newName) {
    if (!StartsWithPrefix(name)) return kNameSkipped;
    std::string_view base = name, tail;
    if (!isFolder) {
        // "[X].meta" is the folder's header, not an encrypted name.
        if (IsHeaderFileName(name)) return kNameSkipped;
        SplitEncryptedName(name, &base, &tail);
    }
    std::optional<std::string> plain = DecryptName(context.Key(), context.InitialCounter(), base);
    // Only a text that encrypts back to the very same name is the plain name
    // behind it: lenient Base64 decoding and a cut at a zero byte would
    // otherwise turn foreign names into something else.
    if (!plain || EncryptName(context, *plain) != base) return kNameFailed;
    std::string result = *plain + std::string(tail);
    if (!CFileName::IsPlain(result)) return kNameFailed;
    *newName = std::move(result);
    return kNameDone;
}

int EncryptItemName(const CSivNameCipher& cipher, std::string_view name, bool isFolder,
                    std::string* newName) {
    return EncryptItemNameWith(name, isFolder, newName,
                               [&cipher](std::string_view plain) { return cipher.Seal(plain); });
}

int DecryptItemName(const CSivNameCipher& cipher, std::string_view name, bool isFolder,
                    std::string* newName) {
    if (!StartsWithPrefix(name)) return kNameSkipped;
    std::string_view base = name, tail;
    if (!isFolder) {
        if (IsHeaderFileName(name)) return kNameSkipped;
        SplitEncryptedName(name, &base, &tail);
    }
    std::string plain;
    switch (cipher.Open(base, &plain)) {
        case CSivNameCipher::Opened::kPlain:
            break;
        case CSivNameCipher::Opened::kDamaged:
            return kNameDamaged;
        case CSivNameCipher::Opened::kNotOurs:
            return kNameFailed;
    }
    std::string result = plain + std::string(tail);
    if (!CFileName::IsPlain(result)) return kNameFailed;
    // The sealed part is authentic, but what lies around it must be exactly
    // what encryption makes of the plain name: a dot added after it on disk
    // ("[X]...." for "[X]...") would otherwise decrypt to another name.
    std::string again;
    if (EncryptItemName(cipher, result, isFolder, &again) != kNameDone || again != name)
        return kNameDamaged;
    *newName = std::move(result);
    return kNameDone;
}

std::string DamagedNameText(std::string_view path) {
    return std::string(path) + ": damaged or altered (authentication failed)";
}

std::string FolderHeaderPath2(const std::string& folder) {
    if (StartsWithPrefix(path::FileName(folder))) return path::Join(folder, kNameHeaderFile);
    return FolderHeaderPath(folder);
}

std::optional<NameHeader2> NewNameHeader2(const Key256& jobKey, const Salt128& salt,
                                          const ScryptParams& params, std::string_view identifier) {
    NameHeader2 header;
    // The identifier field as the older header has it: the text's first 15
    // bytes, zero-padded.
    std::memcpy(header.identifier.data(), identifier.data(),
                std::min(identifier.size(), header.identifier.size() - 1));
    header.scrypt = params;
    header.salt = salt;
    CRandomSource random;
    if (!random.Fill(header.folderValue.data(), header.folderValue.size())) return std::nullopt;
    if (!ComputeNameKeyCheck(jobKey, header.folderValue, &header.keyCheck)) return std::nullopt;
    return header;
}

Status WriteNameHeader2(IFileSystem& fs, const std::string& folder, const NameHeader2& header,
                        std::string* headerPath) {
    *headerPath = FolderHeaderPath2(folder);
    const NameHeader2Bytes bytes = SerializeNameHeader2(header);
    // Readable like the folder's other entries: it holds no secret.
    return fs.WriteFileAtomically(
        *headerPath, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        0644);
}

std::string FolderHeaderPath(const std::string& folder) {
    const std::string component = path::FileName(folder);
    if (StartsWithPrefix(component)) return {};
    const size_t open = component.rfind(kMarkerOpen);
    if (open != std::string::npos) {
        const size_t start = open + kMarkerOpen.size();
        const size_t close = component.find(']', start);
        if (close != std::string::npos) {
            return path::Join(folder, component.substr(start, close - start) + "." +
                                          std::string(kHeaderFileExtension));
        }
    }
    return path::Join(folder, kNameHeaderFile);
}

std::optional<CryptoMeta> ReadFolderHeader(IFileSystem& fs, const std::string& folder) {
    const bool encryptedFolder = StartsWithPrefix(path::FileName(folder));
    const std::string headerPath = FolderHeaderPath2(folder);
    std::unique_ptr<IFile> file;
    if (!fs.OpenForRead(headerPath, &file).ok()) return std::nullopt;
    NameHeader2Bytes bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        size_t got = 0;
        if (!file->Read(bytes.data() + filled, bytes.size() - filled, &got).ok())
            return std::nullopt;
        if (got == 0) break;
        filled += got;
    }
    CryptoMeta meta;
    if (HasNameHeader2Magic(bytes.data(), filled)) {
        meta.version = 2;
        meta.v2 = ParseNameHeader2(bytes.data(), filled);
    } else if (encryptedFolder || filled < meta.header.size()) {
        return std::nullopt;
    }
    std::memcpy(meta.header.data(), bytes.data(), meta.header.size());
    const char* identifier = reinterpret_cast<const char*>(meta.header.data() + kIdentifierOffset);
    meta.identifierText.assign(identifier, strnlen(identifier, 15));
    meta.path = headerPath;
    return meta;
}

std::optional<CryptoMeta> FindHeaderFile(IFileSystem& fs, const std::string& folder,
                                         HeaderCache* cache) {
    for (std::string current = path::StripTrailingSlashes(folder); !current.empty();
         current = path::Parent(current)) {
        if (cache) {
            auto it = cache->find(current);
            if (it == cache->end())
                it = cache->emplace(current, ReadFolderHeader(fs, current)).first;
            if (it->second) return it->second;
        } else if (std::optional<CryptoMeta> meta = ReadFolderHeader(fs, current)) {
            return meta;
        }
    }
    return std::nullopt;
}

HeaderOutcome EnsureHeaderFile(IFileSystem& fs, const CCryptoContext& context,
                               const std::string& folder, std::string* headerPath) {
    if (std::optional<CryptoMeta> governing = FindHeaderFile(fs, folder, nullptr)) {
        *headerPath = governing->path;
        if (!CCryptoStreamHelper::VerifyPassword(context.Key(), governing->header.data()))
            return HeaderOutcome::kOtherPassword;
        if (BlockAt(governing->header, kIdentifierOffset) == context.Identifier())
            return HeaderOutcome::kReady;
        // Same password, another identifier: a header of this run's own is
        // as good for the names below it, and names the set the user chose.
    }
    *headerPath = FolderHeaderPath(folder);
    NameHeader header;
    if (headerPath->empty() || !CCryptoStreamHelper::BuildHeader(context, header.data()))
        return HeaderOutcome::kWriteFailed;
    // Readable like the folder's other entries: it holds no secret.
    const Status written = fs.WriteFileAtomically(
        *headerPath, std::string_view(reinterpret_cast<const char*>(header.data()), header.size()),
        0644);
    return written.ok() ? HeaderOutcome::kReady : HeaderOutcome::kWriteFailed;
}

std::optional<std::string> DecryptNameForDisplay(IFileSystem& fs, const std::string& folder,
                                                 std::string_view name, IPasswordLookup& passwords,
                                                 HeaderCache* cache, CDerivedKeyCache* keys) {
    if (!StartsWithPrefix(name)) return std::nullopt;
    std::string_view base, tail;
    SplitEncryptedName(name, &base, &tail);

    std::optional<CryptoMeta> meta = FindHeaderFile(fs, folder, cache);
    if (meta && meta->version == 2) {
        // A damaged header verifies no password: nothing to ask for.
        if (!meta->v2) return std::nullopt;
        CDerivedKeyCache& derived = keys ? *keys : ProcessKeyCache();
        std::optional<std::string> password = ObtainPassword(passwords, meta->identifierText);
        for (int failures = 0; password;) {
            bool wrong = false;
            if (std::optional<CSivNameCipher> cipher =
                    OpenNameHeader2(*meta->v2, *password, derived, &wrong)) {
                // The item rule, so that only a name the jobs would decrypt
                // is shown; an entry without an extension is read as a
                // whole name (a folder's, or a file's without one).
                std::string plain;
                if (DecryptItemName(*cipher, name, tail.empty(), &plain) != kNameDone)
                    return std::nullopt;
                return CUtf8::Replaced(plain);
            }
            if (!wrong || ++failures == kDisplayAttempts) return std::nullopt;
            std::string again;
            if (!passwords.Prompt(meta->identifierText, &again)) return std::nullopt;
            password = std::move(again);
        }
        return std::nullopt;
    }

    std::optional<std::string> password;
    if (meta) {
        password = ObtainPassword(passwords, meta->identifierText);
        for (int failures = 0; password;) {
            AesBlock key;
            if (!DeriveKey(*password, &key)) return std::nullopt;
            if (CCryptoStreamHelper::VerifyPassword(key, meta->header.data())) break;
            if (++failures == kDisplayAttempts) return std::nullopt;
            std::string again;
            if (!passwords.Prompt(meta->identifierText, &again)) return std::nullopt;
            password = std::move(again);
        }
    } else {
        // No header to check against: the name itself keys the password.
        password = ObtainPassword(passwords, name);
    }
    if (!password) return std::nullopt;

    AesBlock key;
    if (!DeriveKey(*password, &key)) return std::nullopt;
    std::optional<std::string> plain = DecryptName(key, kNameCounterBlock, base);
    if (!plain) return std::nullopt;
    // Every invalid UTF-8 byte becomes U+FFFD.
    return CUtf8::Replaced(*plain + std::string(tail));
}

NameCheck CheckEncryptedName(IFileSystem& fs, const std::string& folder, std::string_view name,
                             bool isFolder, std::string_view password, CDerivedKeyCache& keys,
                             HeaderCache* cache) {
    std::optional<CryptoMeta> meta = FindHeaderFile(fs, folder, cache);
    if (!meta) return NameCheck::kNoHeader;
    if (meta->version != 2) {
        AesBlock key;
        if (!DeriveKey(password, &key) ||
            !CCryptoStreamHelper::VerifyPassword(key, meta->header.data()))
            return NameCheck::kWrongPassword;
        return NameCheck::kFormat1;
    }
    if (!meta->v2) return NameCheck::kWrongPassword;
    bool wrong = false;
    std::optional<CSivNameCipher> cipher = OpenNameHeader2(*meta->v2, password, keys, &wrong);
    if (!cipher) return NameCheck::kWrongPassword;
    std::string plain;
    const int code = DecryptItemName(*cipher, name, isFolder, &plain);
    if (code == kNameDone || code == kNameSkipped) return NameCheck::kAuthentic;
    return NameCheck::kDamaged;
}

}  // namespace kv
