#include "crypto/PasswordHandler.h"

#include <optional>
#include <set>

#include "crypto/Base64.h"
#include "crypto/Protect.h"

namespace kv {

namespace {

// The keyring's identifier list: Base64 per line, so that any identifier
// (line feeds included) survives the settings file.
std::vector<std::string> SplitIdentifiers(std::string_view text) {
    std::vector<std::string> identifiers;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        identifiers.push_back(Base64Decode(text.substr(start, end - start)));
        start = end + 1;
    }
    return identifiers;
}

std::string JoinIdentifiers(const std::vector<std::string>& identifiers) {
    std::string text;
    for (const std::string& identifier : identifiers) {
        if (!text.empty()) text += '\n';
        text += Base64Encode(identifier);
    }
    return text;
}

}  // namespace

// The store's own lock is always taken before settingsLock_ (a dialog holds
// it while it writes the settings), so this takes settingsLock_ only around
// the flags and the writes, never while it remembers.
void CPasswordHandler::LoadSettings() {
    bool keyring;
    {
        std::lock_guard guard(settingsLock_);
        showPassword_ = settings_.ReadNumber(kSettingShowPassword).value_or(0) != 0;
        savePassword_ = settings_.ReadNumber(kSettingSavePassword).value_or(0) != 0;
        if (!savePassword_) return;
        keyring = KeyringUsableLocked();
    }
    const std::optional<std::string> saved = settings_.ReadString(kSettingPassword);
    const bool inFile = saved && !saved->empty();
    if (!keyring) {
        if (inFile) Deserialize(*saved, kSavedPasswordSecret);
        return;
    }
    std::map<std::string, std::string> found;
    for (const std::string& identifier :
         SplitIdentifiers(settings_.ReadString(kSettingKeyringPasswords).value_or(""))) {
        const std::optional<std::string> password = secrets_->Lookup(identifier);
        if (!password || password->empty()) continue;
        Remember(identifier, *password);
        found[identifier] = *password;
    }
    // Saved while no keyring ran (or by an older build): they move into the
    // keyring and leave the settings file, newest last as they were saved.
    if (inFile) Deserialize(*saved, kSavedPasswordSecret);
    const auto recent = RecentPasswords(kSavedPasswordCount);
    std::lock_guard guard(settingsLock_);
    inKeyring_ = std::move(found);
    if (inFile) WriteSavedLocked(recent, std::string());
}

bool CPasswordHandler::ShowPassword() const {
    std::lock_guard guard(settingsLock_);
    return showPassword_;
}

bool CPasswordHandler::SavePassword() const {
    std::lock_guard guard(settingsLock_);
    return savePassword_;
}

bool CPasswordHandler::SavesToKeyring() const {
    std::lock_guard guard(settingsLock_);
    return KeyringUsableLocked();
}

bool CPasswordHandler::KeyringUsableLocked() const {
    return secrets_ != nullptr && secrets_->Available();
}

bool CPasswordHandler::AskUser(void* parent, std::string_view identifier, std::string_view folder,
                               std::string* password) {
    PasswordDialogFields fields;
    fields.identifier = std::string(identifier);
    fields.folder = std::string(folder);
    fields.password = CachedPasswordLocked(identifier);
    bool showBefore;
    bool saveBefore;
    {
        std::lock_guard guard(settingsLock_);
        showBefore = fields.showPassword = showPassword_;
        saveBefore = fields.savePassword = savePassword_;
        fields.savesInSettingsFile = !KeyringUsableLocked();
    }
    if (!dialog_.Run(parent, &fields)) return false;

    *password = fields.password;
    RememberLocked(identifier, fields.password);
    std::lock_guard guard(settingsLock_);
    showPassword_ = fields.showPassword;
    savePassword_ = fields.savePassword;
    if (showPassword_ != showBefore) settings_.WriteNumber(kSettingShowPassword, showPassword_);
    if (savePassword_ != saveBefore) settings_.WriteNumber(kSettingSavePassword, savePassword_);
    WriteSavedLocked(
        RecentPasswordsLocked(kSavedPasswordCount),
        savePassword_ ? SerializeLocked(kSavedPasswordCount, kSavedPasswordSecret) : std::string());
    return true;
}

void CPasswordHandler::WriteSavedLocked(
    const std::vector<std::pair<std::string, std::string>>& recent, const std::string& fileForm) {
    const bool keyring = KeyringUsableLocked();
    if (!savePassword_) {
        // Saving switched off: nothing stays behind, in the keyring either.
        if (keyring) {
            std::set<std::string> known;
            for (const auto& entry : inKeyring_) known.insert(entry.first);
            for (std::string& identifier :
                 SplitIdentifiers(settings_.ReadString(kSettingKeyringPasswords).value_or("")))
                known.insert(std::move(identifier));
            for (const std::string& identifier : known) secrets_->Remove(identifier);
            inKeyring_.clear();
        }
        if (settings_.ReadString(kSettingKeyringPasswords))
            settings_.WriteString(kSettingKeyringPasswords, "");
        settings_.WriteString(kSettingPassword, "");
        return;
    }
    if (!keyring) {
        settings_.WriteString(kSettingPassword, fileForm);
        return;
    }
    std::vector<std::string> kept;
    std::set<std::string> wanted;
    for (const auto& [identifier, secret] : recent) {
        wanted.insert(identifier);
        const auto it = inKeyring_.find(identifier);
        if (it != inKeyring_.end() && it->second == secret) {
            kept.push_back(identifier);
        } else if (secrets_->Store(identifier, secret)) {
            inKeyring_[identifier] = secret;
            kept.push_back(identifier);
        }
        // A password the keyring refused is not saved at all: the settings
        // file is no place for it while a keyring runs.
    }
    // Identifiers that fell out of the most recent ones leave the keyring.
    for (auto it = inKeyring_.begin(); it != inKeyring_.end();) {
        if (wanted.count(it->first) != 0) {
            ++it;
        } else {
            secrets_->Remove(it->first);
            it = inKeyring_.erase(it);
        }
    }
    settings_.WriteString(kSettingKeyringPasswords, JoinIdentifiers(kept));
    settings_.WriteString(kSettingPassword, "");
}

}  // namespace kv
