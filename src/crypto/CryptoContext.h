#pragma once
// CCryptoContext holds what one ENCRYPT, DECRYPT, ENCRYPTNAME or DECRYPTNAME
// run encrypts with: the key (MD5 of the job's password), the identifier
// field, the initial counter block and the plain check block of the header
// being written, and the random source that renews them. The job's executor
// creates it when the run starts and drops it when the run ends.
// Not thread-safe: it belongs to the run's worker thread.

#include <memory>
#include <string_view>

#include "crypto/AesCtr.h"
#include "crypto/RandomSource.h"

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
    // its last four bytes then set to zero, and 16 random bytes for the check
    // block. False when the random source fails (the values are then stale).
    bool RenewFileKeys();

    const AesBlock& Key() const { return key_; }
    const AesBlock& Identifier() const { return identifier_; }
    const AesBlock& InitialCounter() const { return initialCounter_; }
    const AesBlock& CheckBlock() const { return checkBlock_; }
    void SetInitialCounter(const AesBlock& counter) { initialCounter_ = counter; }
    void SetCheckBlock(const AesBlock& block) { checkBlock_ = block; }
    CRandomSource& Random() { return random_; }

  private:
    CCryptoContext() = default;
    bool Init(std::string_view password, std::string_view identifier);

    AesBlock key_{};
    AesBlock identifier_{};
    AesBlock initialCounter_{};
    AesBlock checkBlock_{};
    CRandomSource random_;
};

}  // namespace kv
