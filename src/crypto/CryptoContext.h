#pragma once
// CCryptoContext holds what one ENCRYPT, DECRYPT, ENCRYPTNAME or DECRYPTNAME
// run encrypts with: the key (MD5 of the job's password), the identifier
// field, the initial counter block and the plain check block of the header
// being written, and the random source that renews them. For the
// authenticated format it also holds the run's salt, scrypt cost and key
// (derived once, on the first file written), the nonce of the file being
// written, and the keys of the salts met while reading, each derived once.
// The job's executor creates it when the run starts and drops it when the
// run ends.
// Not thread-safe: it belongs to the run's worker thread.

#include <memory>
#include <string>
#include <string_view>

#include "crypto/AesCtr.h"
#include "crypto/KeyDerivation.h"
#include "crypto/RandomSource.h"
#include "crypto/SealedHeader.h"

namespace kv {

class CCryptoContext {
  public:
    // For file contents: key, identifier field, then RenewFileKeys. Null
    // when the key cannot be derived or no random bytes are available.
    static std::unique_ptr<CCryptoContext> CreateForFiles(std::string_view password,
                                                          std::string_view identifier);
    // For names: key, identifier field, the given initial counter block and
    // a random check block. Null on the same failures.
    static std::unique_ptr<CCryptoContext> CreateWithCounter(std::string_view password,
                                                             std::string_view identifier,
                                                             const AesBlock& initialCounter);
    ~CCryptoContext();

    // New per-file values: 16 random bytes for the initial counter block with
    // its last four bytes then set to zero, 16 random bytes for the check
    // block, and 16 for the file nonce of the authenticated format. False
    // when the random source fails (the values are then stale).
    bool RenewFileKeys();

    const AesBlock& Key() const { return key_; }
    const AesBlock& Identifier() const { return identifier_; }
    const AesBlock& InitialCounter() const { return initialCounter_; }
    const AesBlock& CheckBlock() const { return checkBlock_; }
    void SetInitialCounter(const AesBlock& counter) { initialCounter_ = counter; }
    void SetCheckBlock(const AesBlock& block) { checkBlock_ = block; }
    CRandomSource& Random() { return random_; }

    // The authenticated format: EncryptFile writes it when sealed is true
    // (the older format otherwise); new files get a key of scrypt at cost.
    void SetWriteFormat(bool sealed, const ScryptParams& cost) {
        writeSealed_ = sealed;
        cost_ = cost;
    }
    bool WritesSealed() const { return writeSealed_; }
    const FileNonce& Nonce() const { return nonce_; }
    void SetNonce(const FileNonce& nonce) { nonce_ = nonce; }
    // The run's salt, cost and key for new files; the key is derived on the
    // first call only. False when the key cannot be derived.
    bool SealingKey(Salt128* salt, ScryptParams* cost, Key256* key);
    // The key of files written with salt and cost under this run's
    // password: derived once per salt, then taken from the cache.
    bool OpeningKey(const Salt128& salt, const ScryptParams& cost, Key256* key);
    // scrypt runs this context made.
    uint64_t Derivations() const { return keys_.Derivations(); }
    // The run's derived keys, for others that derive from the same password
    // (the name check of a DECRYPT run).
    CDerivedKeyCache& DerivedKeys() { return keys_; }

    // DECRYPT only checks: files are read and authenticated, nothing is written.
    void SetCheckOnly(bool checkOnly) { checkOnly_ = checkOnly; }
    bool CheckOnly() const { return checkOnly_; }

  private:
    CCryptoContext() = default;
    bool Init(std::string_view password, std::string_view identifier);

    AesBlock key_{};
    AesBlock identifier_{};
    AesBlock initialCounter_{};
    AesBlock checkBlock_{};
    CRandomSource random_;
    std::string password_;
    bool writeSealed_ = false;
    bool checkOnly_ = false;
    ScryptParams cost_ = kDefaultScrypt;
    FileNonce nonce_{};
    Salt128 runSalt_{};
    bool runSaltDrawn_ = false;
    CDerivedKeyCache keys_;
};

}  // namespace kv
