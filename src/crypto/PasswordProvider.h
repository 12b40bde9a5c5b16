#pragma once
// The process-wide password store: passwords by identifier (exact,
// case-sensitive), the order in which identifiers were last used, and the
// password entered last. It answers lookups from any thread and asks the user
// (AskUser, supplied by a subclass) at most once for a group of threads that
// prompt at the same time: the threads that queued up behind an open dialog
// take its answer from the cache instead of asking again. Once the user
// cancels a dialog every later Prompt fails at once until ResetCancel.
//
// Thread-safety: every public call may come from any thread. Lookups and
// Serialize share a readers-writer lock; Remember, Deserialize and a whole
// dialog hold it exclusively, so lookups wait while the dialog is open. AskUser
// runs with the lock held and must use the *Locked helpers, never the public
// calls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crypto/PasswordLookup.h"

namespace kv {

// How many identifiers the saved form keeps (the most recently used).
inline constexpr size_t kSavedPasswordCount = 20;

class CPasswordProvider : public IPasswordLookup {
  public:
    CPasswordProvider() = default;
    ~CPasswordProvider() override = default;
    CPasswordProvider(const CPasswordProvider&) = delete;
    CPasswordProvider& operator=(const CPasswordProvider&) = delete;

    // True with *password set when it is non-empty: the identifier's
    // password, or else (when UseLastAsDefault) the password remembered last.
    // Never asks.
    bool Lookup(std::string_view identifier, std::string* password) override;
    // PromptWithParent without a parent window.
    bool Prompt(std::string_view identifier, std::string* password) override;
    // True with *password set when a non-empty password was obtained. The
    // first thread in shows the dialog; threads that were already waiting
    // when it closed take the identifier's password from the cache (none
    // after a cancel, or for an identifier the dialog did not ask for). After
    // a cancel, false at once with *password untouched. `folder`, when known,
    // is the folder whose names need the password: the dialog names it.
    bool PromptWithParent(void* parent, std::string_view identifier, std::string* password,
                          std::string_view folder = {});

    // Stores the password for the identifier and makes it the most recently
    // used one and the last password. False (nothing stored) when empty.
    bool Remember(std::string_view identifier, std::string_view password);

    // The saved form over the `count` most recently used identifiers, oldest
    // first: one line per identifier, "Base64(identifier) TAB
    // Protect(password, secret)", lines joined by a line feed. Entries whose
    // password cannot be protected are left out.
    std::string Serialize(size_t count, std::string_view secret) const;
    // Remembers every well-formed entry of a saved form in its order, so the
    // text's order becomes the order of use. Malformed lines and passwords
    // that do not unprotect are skipped silently.
    void Deserialize(std::string_view text, std::string_view secret);

    // Lets Prompt ask again after a cancelled dialog.
    void ResetCancel() { cancelled_.store(false); }
    bool IsCancelled() const { return cancelled_.load(); }
    // Threads inside Prompt right now (the one asking included).
    int PromptsWaiting() const;

  protected:
    // Asks the user for the identifier's password (for the names in folder,
    // when not empty); *password holds the last password on entry and the
    // confirmed text on return. True when the user confirmed, false when
    // cancelled. Runs with the store locked for writing.
    virtual bool AskUser(void* parent, std::string_view identifier, std::string_view folder,
                         std::string* password) = 0;
    // Whether Lookup of an unknown identifier falls back to the last password.
    virtual bool UseLastAsDefault() const { return false; }

    // For AskUser, with the lock held: the identifier's password (empty when
    // none), Remember and Serialize.
    std::string CachedPasswordLocked(std::string_view identifier) const;
    bool RememberLocked(std::string_view identifier, std::string_view password);
    std::string SerializeLocked(size_t count, std::string_view secret) const;
    // The `count` most recently used identifiers with their passwords,
    // oldest first; the Locked form for AskUser.
    std::vector<std::pair<std::string, std::string>> RecentPasswords(size_t count) const;
    std::vector<std::pair<std::string, std::string>> RecentPasswordsLocked(size_t count) const;

  private:
    // Guards waiting_ and closedDialogs_; never held while waiting.
    mutable std::mutex lock_;
    // Readers: Lookup, Serialize. Writer: Remember, Deserialize, a dialog.
    mutable std::shared_mutex rwLock_;
    int32_t waiting_ = 0;
    // Dialogs closed so far; a thread that sees this change while it waits
    // for the writer side was queued behind a dialog and takes its answer.
    uint64_t closedDialogs_ = 0;
    std::atomic<bool> cancelled_{false};
    std::unordered_map<std::string, std::string> passwords_;
    // Identifiers with a password, least recently used first, each once.
    std::vector<std::string> recent_;
    std::string lastPassword_;
};

}  // namespace kv
