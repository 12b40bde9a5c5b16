// The saved passwords as the program reads them at start: the "Password"
// setting (with "SavePassword" set) loaded by the password handler. Whatever
// the setting holds, loading never fails, and what was loaded saves to a text
// that loads to the same store (the saved form is a fixed point).

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "crypto/PasswordHandler.h"
#include "crypto/Protect.h"
#include "platform/MemorySettingsStore.h"

namespace {

// The start-up path never shows the dialog.
class NoDialog final : public kv::IPasswordDialog {
  public:
    bool Run(void*, kv::PasswordDialogFields*) override { return false; }
};

std::string LoadAndSave(std::string_view setting) {
    kv::CMemorySettingsStore settings;
    settings.WriteNumber(kv::kSettingSavePassword, 1);
    settings.WriteString(kv::kSettingPassword, setting);
    NoDialog dialog;
    kv::CPasswordHandler handler(settings, dialog);
    handler.LoadSettings();
    std::string password;
    handler.Lookup("", &password);
    return handler.Serialize(kv::kSavedPasswordCount, kv::kSavedPasswordSecret);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string saved = LoadAndSave(kv::fuzz::AsText(data, size));
    if (saved.empty()) return 0;
    kv::fuzz::Check(LoadAndSave(saved) == saved, "the saved passwords did not load back", saved);
    return 0;
}
