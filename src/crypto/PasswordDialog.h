#pragma once
// The "Enter Password" dialog as the password store sees it: shown with the
// identifier, a pre-filled password and the two check boxes, it returns what
// the user confirmed. The GUI supplies the real dialog; tests and the
// command line supply their own. Run is called on the thread that prompts,
// with the password store locked for writing: it must not call back into
// the store.

#include <string>

namespace kv {

struct PasswordDialogFields {
    std::string identifier;     // shown under "Please enter the password for the following file."
    std::string password;       // in: pre-filled; out: the text entered
    bool showPassword = false;  // "&Show password"
    bool savePassword = false;  // "Sa&ve password"
    // The folder whose encrypted names need the password; empty when the
    // request is not about a folder.
    std::string folder{};
    // No keyring runs: a saved password would go into the settings file,
    // protected only by a key built into the program. The dialog warns.
    bool savesInSettingsFile = false;
};

class IPasswordDialog {
  public:
    virtual ~IPasswordDialog() = default;

    // Runs the dialog modally. True for "OK", which the dialog accepts only
    // with a non-empty password; false for "Cancel". `parent` is the opaque
    // handle of the window to centre on (null for none).
    virtual bool Run(void* parent, PasswordDialogFields* fields) = 0;
};

}  // namespace kv
