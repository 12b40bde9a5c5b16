#pragma once
// The application's password store: a CPasswordProvider that asks through
// the "Enter Password" dialog, falls back to the last password entered for
// unknown identifiers, and keeps the dialog's two check boxes and (when
// "Sa&ve password" is checked) the 20 most recently used passwords in the
// settings, protected with the built-in secret. The settings are written
// only when the user confirms the dialog.
//
// Thread-safety: as CPasswordProvider; the check-box states and the settings
// writes are ordered by their own mutex. The settings store and the dialog
// must outlive the handler.

#include <mutex>
#include <string>
#include <string_view>

#include "crypto/PasswordDialog.h"
#include "crypto/PasswordProvider.h"
#include "platform/SettingsStore.h"

namespace kv {

// Names of the settings values.
inline constexpr std::string_view kSettingShowPassword = "ShowPassword";
inline constexpr std::string_view kSettingSavePassword = "SavePassword";
inline constexpr std::string_view kSettingPassword = "Password";

class CPasswordHandler final : public CPasswordProvider {
  public:
    CPasswordHandler(ISettingsStore& settings, IPasswordDialog& dialog)
        : settings_(settings), dialog_(dialog) {}

    // Reads the two check-box states and, when "SavePassword" is set, loads
    // the saved passwords. Called once at start-up.
    void LoadSettings();

    bool ShowPassword() const;
    bool SavePassword() const;

  protected:
    // Shows the dialog pre-filled with the identifier's cached password and
    // the check boxes. On "OK": remembers the password, keeps the check-box
    // states, writes "ShowPassword" / "SavePassword" when they changed and
    // always "Password" (the saved form, or empty when saving is off).
    bool AskUser(void* parent, std::string_view identifier, std::string* password) override;
    bool UseLastAsDefault() const override { return true; }

  private:
    ISettingsStore& settings_;
    IPasswordDialog& dialog_;
    // Guards the two flags and orders the settings writes.
    mutable std::mutex settingsLock_;
    bool showPassword_ = false;
    bool savePassword_ = false;
};

}  // namespace kv
