#pragma once
// CSecretServiceStore keeps saved passwords in the desktop's keyring through
// libsecret and the freedesktop Secret Service (GNOME Keyring, KWallet, ...):
// one item per identifier in the default collection, schema
// "org.kestrovane.Password" with the attribute "identifier". Whether a
// keyring runs is decided once, without waiting on a bus that is not there:
// no session bus, or a bus where nobody owns or can start
// "org.freedesktop.secrets", means none.
//
// This file and its source include no Qt header: glib's headers use names
// that Qt's keywords would rewrite.
//
// Thread-safety: any thread, one call at a time (a mutex orders them).

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/SecretStore.h"

namespace kv::app {

class CSecretServiceStore final : public ISecretStore {
  public:
    CSecretServiceStore() = default;

    bool Available() override;
    bool Store(std::string_view identifier, std::string_view password) override;
    std::optional<std::string> Lookup(std::string_view identifier) override;
    bool Remove(std::string_view identifier) override;

  private:
    bool Probe();

    std::mutex mutex_;
    std::optional<bool> available_;
};

}  // namespace kv::app
