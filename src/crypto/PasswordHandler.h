#pragma once
// The application's password store: a CPasswordProvider that asks through
// the "Enter Password" dialog, falls back to the last password entered for
// unknown identifiers, and keeps the dialog's two check boxes and (when
// "Sa&ve password" is checked) the 20 most recently used passwords.
//
// Saved passwords go to the desktop's keyring when one is running: one entry
// per identifier, with only the identifiers' order in the settings
// ("KeyringPasswords"). Without a keyring they fall back to the settings
// value "Password", protected with the built-in secret, and the dialog warns
// about it. Passwords found in "Password" while a keyring runs move into it
// and leave the settings file. The settings are written only when the user
// confirms the dialog (and once at start-up when passwords move).
//
// Thread-safety: as CPasswordProvider; the check-box states and the settings
// and keyring writes are ordered by their own mutex. The settings store, the
// dialog and the keyring must outlive the handler.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/PasswordDialog.h"
#include "crypto/PasswordProvider.h"
#include "crypto/SecretStore.h"
#include "platform/SettingsStore.h"

namespace kv {

// Names of the settings values.
inline constexpr std::string_view kSettingShowPassword = "ShowPassword";
inline constexpr std::string_view kSettingSavePassword = "SavePassword";
inline constexpr std::string_view kSettingPassword = "Password";
// The identifiers whose passwords the keyring holds, oldest first: Base64 of
// each identifier's UTF-8 bytes, lines joined by a line feed.
inline constexpr std::string_view kSettingKeyringPasswords = "KeyringPasswords";

class CPasswordHandler final : public CPasswordProvider {
  public:
    // secrets may be null: saved passwords always go to the settings file.
    CPasswordHandler(ISettingsStore& settings, IPasswordDialog& dialog,
                     ISecretStore* secrets = nullptr)
        : settings_(settings), dialog_(dialog), secrets_(secrets) {}

    // Reads the two check-box states and, when "SavePassword" is set, loads
    // the saved passwords (from the keyring and the settings file). With a
    // keyring running, passwords found in the settings file move into it.
    // Called once at start-up.
    void LoadSettings();

    bool ShowPassword() const;
    bool SavePassword() const;
    // Whether saved passwords go to the keyring (one is running).
    bool SavesToKeyring() const;

  protected:
    // Shows the dialog pre-filled with the identifier's cached password and
    // the check boxes. On "OK": remembers the password, keeps the check-box
    // states, writes "ShowPassword" / "SavePassword" when they changed and
    // always "Password" (the saved form, or empty when saving is off).
    bool AskUser(void* parent, std::string_view identifier, std::string_view folder,
                 std::string* password) override;
    bool UseLastAsDefault() const override { return true; }

  private:
    // With settingsLock_ and the store's lock held: writes the saved
    // passwords where they belong (keyring or settings file), or clears
    // them everywhere when saving is off.
    // fileForm is the protected form, used only without a keyring.
    void WriteSavedLocked(const std::vector<std::pair<std::string, std::string>>& recent,
                          const std::string& fileForm);
    // The settings file's protected form is used when this is false.
    bool KeyringUsableLocked() const;

    ISettingsStore& settings_;
    IPasswordDialog& dialog_;
    ISecretStore* secrets_;
    // What the keyring holds for us, by identifier: only changed passwords
    // are written again.
    std::map<std::string, std::string> inKeyring_;
    // Guards the two flags and orders the settings writes.
    mutable std::mutex settingsLock_;
    bool showPassword_ = false;
    bool savePassword_ = false;
};

}  // namespace kv
