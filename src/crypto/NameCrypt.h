#pragma once
// Encryption of file and folder names. An encrypted name is "[X]" followed
// by the Base64 text (with "-" for "/", without "=" padding) of the plain
// name's UTF-8 bytes XORed with the key stream that starts at the fixed name
// counter block, under the key MD5(password). A file keeps its extension in
// plain ("[X]<text>.pdf"); a folder's whole name is encrypted, and so is a
// file name that has no real extension (".profile", "a.", "...", "..d").
// The same name under the same password always gives the same encrypted
// name, and every name comes back byte for byte.
//
// A folder holds a header file "[X].meta": the 80-byte encrypted-file
// header (identifier, name counter block, check block) by which a password
// is checked before names are encrypted into its tree, decrypted or shown.
// A folder whose name contains "[ID-<name>]" reads its header from
// "<name>.meta" inside it instead. The header governing a folder is the
// first one found walking up from it to the root.
//
// The authenticated format (NameHeader2.h, CSivNameCipher) gives every
// folder whose entries it encrypts a header of its own, "[X].meta" with a
// random folder value, also inside a folder whose own name is encrypted:
// such a header governs that folder's entries, and names are sealed with
// AES-256-SIV under a scrypt key, so a name altered on disk is noticed. A
// folder's header decides which format its entries are read in.
//
// Free functions without state; safe on any thread as long as a header
// cache is used by one thread at a time and the file system is thread-safe.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "crypto/AesCtr.h"
#include "crypto/KeyDerivation.h"
#include "crypto/NameHeader2.h"
#include "crypto/SivNameCipher.h"
#include "platform/FileSystem.h"

namespace kv {

class CCryptoContext;
class IPasswordLookup;

inline constexpr std::string_view kEncryptedNamePrefix = "[X]";
inline constexpr std::string_view kNameHeaderFile = "[X].meta";
inline constexpr std::string_view kHeaderFileExtension = "meta";

// The counter block every name's key stream starts at.
inline constexpr AesBlock kNameCounterBlock = {0x5C, 0x0A, 0x93, 0xE4, 0x27, 0xB8, 0x61, 0xD0,
                                               0x4F, 0x1E, 0xA6, 0x39, 0xC2, 0x75, 0x0B, 0x8D};

// The 80-byte encrypted-file header (CCryptoStreamHelper) a folder holds.
using NameHeader = std::array<uint8_t, 80>;

// A folder's header record.
struct CryptoMeta {
    // The header's identifier bytes up to the first zero (at most 15).
    std::string identifierText;
    // The first 80 bytes: the whole header of format 1.
    NameHeader header{};
    // 1, or 2 for the authenticated format; then v2 holds its fields, or
    // nothing when the file has the format-2 magic but cannot be read (a
    // damaged header, which no password verifies).
    int version = 1;
    std::optional<NameHeader2> v2;
    // The file it was read from, for messages.
    std::string path;
};

// Folder path -> its own header, or nullopt when the folder has none. Owned
// by the caller; entries are never refreshed, so a header file created after
// its folder was looked at is not seen through the same cache.
using HeaderCache = std::unordered_map<std::string, std::optional<CryptoMeta>>;

// Result codes of the item transforms.
inline constexpr int kNameDone = 0;
inline constexpr int kNameFailed = -1;
inline constexpr int kNameSkipped = -4;
// Authenticated format only: the name fails authentication.
inline constexpr int kNameDamaged = -2;

// The longest name, in bytes, that a folder entry may have.
inline constexpr size_t kLongestNameBytes = 255;

// "[X]" + the encrypted text of plain. nullopt when plain already begins
// with "[X]", is empty, or the cipher is unavailable.
std::optional<std::string> EncryptName(const CCryptoContext& context, std::string_view plain);
std::optional<std::string> EncryptName(const AesBlock& key, const AesBlock& counter,
                                       std::string_view plain);

// The plain text of an encrypted name, cut at its first zero byte. nullopt
// when the name does not begin with "[X]", nothing decodes, or the result is
// empty, "." or ".." or holds a "/" (a wrong key gives such bytes, and no
// file may be named so). Bytes are returned as decrypted: a plain name that
// was not valid UTF-8 comes back byte for byte.
std::optional<std::string> DecryptName(const AesBlock& key, const AesBlock& counter,
                                       std::string_view name);

// Splits a plain name into the part that is encrypted and the extension
// that stays plain: at the last dot, when something follows that dot and
// the part before it holds more than dots ("report.final.pdf" ->
// "report.final" and "pdf"). Any other name is all base with no extension
// ("a.", "...", "..d", ".profile"), so that every name, dots included, comes
// back from its encrypted form.
void SplitPlainName(std::string_view name, std::string_view* base, std::string_view* extension);

// What a name job does with one item's last path component. kNameDone with
// *newName set; kNameSkipped when there is nothing to do (already in the
// wanted form, or a header file: any file with the extension "meta"); or
// kNameFailed. A file keeps its extension as SplitPlainName finds it.
// Decryption gives only a name that encrypts back to exactly the name it
// came from and is a plain file name: a name that is not one of ours, or
// that a wrong key turns into "x/y", ".." or a cut-off text, fails.
// Neither checks the length of the result.
// Whether a name job treats name as a header file, which it never renames.
bool IsHeaderFileName(std::string_view name);

int EncryptItemName(const CCryptoContext& context, std::string_view name, bool isFolder,
                    std::string* newName);
int DecryptItemName(const CCryptoContext& context, std::string_view name, bool isFolder,
                    std::string* newName);

// The same for the authenticated format, with the cipher of the folder's
// governing header. DecryptItemName gives kNameDamaged for a name that
// fails authentication (altered, cut, or sealed for another folder).
int EncryptItemName(const CSivNameCipher& cipher, std::string_view name, bool isFolder,
                    std::string* newName);
int DecryptItemName(const CSivNameCipher& cipher, std::string_view name, bool isFolder,
                    std::string* newName);

// "<path>: damaged or altered (authentication failed)".
std::string DamagedNameText(std::string_view path);

// The folder's own header (not its ancestors'): from the "[ID-" marker's
// file when the name has one; else from "[X].meta" inside it. A folder
// whose name begins with "[X]" has only a format-2 header of its own (the
// older format never writes one there).
std::optional<CryptoMeta> ReadFolderHeader(IFileSystem& fs, const std::string& folder);
// The file ReadFolderHeader reads for folder (whether or not it exists);
// empty for a folder whose name begins with "[X]".
std::string FolderHeaderPath(const std::string& folder);
// Where a format-2 header of folder lies: FolderHeaderPath, or "[X].meta"
// inside a folder whose name begins with "[X]".
std::string FolderHeaderPath2(const std::string& folder);

// A new format-2 header for a folder: a random folder value and the key
// check of jobKey, the key of password under salt and params. nullopt when
// no random bytes or no key check can be had.
std::optional<NameHeader2> NewNameHeader2(const Key256& jobKey, const Salt128& salt,
                                          const ScryptParams& params, std::string_view identifier);
// Writes header into folder (FolderHeaderPath2), replacing the file
// atomically; *headerPath names it.
Status WriteNameHeader2(IFileSystem& fs, const std::string& folder, const NameHeader2& header,
                        std::string* headerPath);

// The header governing folder: its own, or the nearest ancestor's, up to the
// root. With a cache, every folder looked at is remembered (with or without
// a header) and later calls reuse the answers.
std::optional<CryptoMeta> FindHeaderFile(IFileSystem& fs, const std::string& folder,
                                         HeaderCache* cache);

// Whether the password of a run governs folder, after EnsureHeaderFile.
enum class HeaderOutcome {
    kReady,          // a header that verifies with the run's password governs it
    kOtherPassword,  // the governing header belongs to another password; nothing written
    kWriteFailed,    // none governed it and the header could not be written
};

// Makes sure a header of this run's password governs folder, so that every
// name encrypted below it can be checked and decrypted later. The nearest
// header found walking up must verify with the context's key: a header of
// another password is never replaced, since the names it governs would then
// be neither verifiable nor decryptable. When there is none, or it verifies
// but carries another identifier, the context's header is written into
// folder (to the file ReadFolderHeader reads). *headerPath names the
// governing header, the one written, or the one that could not be.
HeaderOutcome EnsureHeaderFile(IFileSystem& fs, const CCryptoContext& context,
                               const std::string& folder, std::string* headerPath);

// The plain name to show for an entry `name` of folder, or nullopt to show
// the name as it is. The password comes from the lookup by the governing
// header's identifier (by the whole encrypted name when no header governs
// the folder) or else from a prompt; with a header it must verify, and up to
// three wrong passwords are tried (each failure asks again) before giving
// up. Bytes that are not valid UTF-8 are shown as U+FFFD. A format-2
// header verifies the password by its key check, with the key from keys
// (the process's own cache when none is given, so a listing derives once
// per salt and password); a name that fails authentication is shown as it
// is.
std::optional<std::string> DecryptNameForDisplay(IFileSystem& fs, const std::string& folder,
                                                 std::string_view name, IPasswordLookup& passwords,
                                                 HeaderCache* cache,
                                                 CDerivedKeyCache* keys = nullptr);

// What checking one encrypted name without renaming it found.
enum class NameCheck {
    kAuthentic,      // format 2: the name authenticates under its folder's header
    kDamaged,        // format 2: it does not (altered, cut, or from another folder)
    kWrongPassword,  // the governing header is another password's (or damaged)
    kNoHeader,       // no header governs the folder: nothing to verify against
    kFormat1,        // format 1 of this password: names carry no authentication
};

// Checks the entry `name` (beginning with "[X]") of folder against the
// header governing folder, with password; keys caches derived keys across
// calls. A file keeps its plain extension out of the check, as the name
// jobs do; a header file is never an encrypted name (kAuthentic).
NameCheck CheckEncryptedName(IFileSystem& fs, const std::string& folder, std::string_view name,
                             bool isFolder, std::string_view password, CDerivedKeyCache& keys,
                             HeaderCache* cache = nullptr);

}  // namespace kv
