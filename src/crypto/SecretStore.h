#pragma once
// ISecretStore is the desktop's keyring as the password store sees it: a
// place outside the settings file where saved passwords are kept by
// identifier, locked with the user's login rather than with a key built into
// the program. The desktop program binds it to the freedesktop Secret
// Service (GNOME Keyring, KWallet); tests use scripted doubles. When no
// keyring is running the password store falls back to the settings file.
//
// Thread-safety: implementations accept calls from any thread, one at a time
// (the password store calls them under its own lock).

#include <optional>
#include <string>
#include <string_view>

namespace kv {

class ISecretStore {
  public:
    virtual ~ISecretStore() = default;

    // Whether a keyring answers. Decided quickly (no waiting for a service
    // that is not there) and may be remembered after the first call.
    virtual bool Available() = 0;
    // Stores or replaces the identifier's password; false when the keyring
    // refused or did not answer.
    virtual bool Store(std::string_view identifier, std::string_view password) = 0;
    // The identifier's password; nullopt when there is none or the keyring
    // did not answer.
    virtual std::optional<std::string> Lookup(std::string_view identifier) = 0;
    // Removes the identifier's password; true also when there was none.
    virtual bool Remove(std::string_view identifier) = 0;
};

}  // namespace kv
