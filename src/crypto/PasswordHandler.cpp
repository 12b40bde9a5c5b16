#include "crypto/PasswordHandler.h"

#include <optional>

#include "crypto/Protect.h"

namespace kv {

void CPasswordHandler::LoadSettings() {
    bool save;
    {
        std::lock_guard guard(settingsLock_);
        showPassword_ = settings_.ReadNumber(kSettingShowPassword).value_or(0) != 0;
        savePassword_ = settings_.ReadNumber(kSettingSavePassword).value_or(0) != 0;
        save = savePassword_;
    }
    if (!save) return;
    const std::optional<std::string> saved = settings_.ReadString(kSettingPassword);
    if (saved && !saved->empty()) Deserialize(*saved, kSavedPasswordSecret);
}

bool CPasswordHandler::ShowPassword() const {
    std::lock_guard guard(settingsLock_);
    return showPassword_;
}

bool CPasswordHandler::SavePassword() const {
    std::lock_guard guard(settingsLock_);
    return savePassword_;
}

bool CPasswordHandler::AskUser(void* parent, std::string_view identifier, std::string* password) {
    PasswordDialogFields fields;
    fields.identifier = std::string(identifier);
    fields.password = CachedPasswordLocked(identifier);
    bool showBefore;
    bool saveBefore;
    {
        std::lock_guard guard(settingsLock_);
        showBefore = fields.showPassword = showPassword_;
        saveBefore = fields.savePassword = savePassword_;
    }
    if (!dialog_.Run(parent, &fields)) return false;

    *password = fields.password;
    RememberLocked(identifier, fields.password);
    std::lock_guard guard(settingsLock_);
    showPassword_ = fields.showPassword;
    savePassword_ = fields.savePassword;
    const std::string saved =
        savePassword_ ? SerializeLocked(kSavedPasswordCount, kSavedPasswordSecret) : std::string();
    if (showPassword_ != showBefore) settings_.WriteNumber(kSettingShowPassword, showPassword_);
    if (savePassword_ != saveBefore) settings_.WriteNumber(kSettingSavePassword, savePassword_);
    settings_.WriteString(kSettingPassword, saved);
    return true;
}

}  // namespace kv
