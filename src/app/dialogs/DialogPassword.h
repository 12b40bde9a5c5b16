#pragma once
// The "Enter Password" dialog, as the password store asks for it through
// IPasswordDialog. Run's opaque parent is the QWidget to centre on. The
// dialog is a widget and lives on the GUI thread: Run called on another
// thread hands itself over to the GUI thread and blocks until the user
// answers.

#include "crypto/PasswordDialog.h"

namespace kv {
namespace app {

class CDialogPassword final : public IPasswordDialog {
  public:
    bool Run(void* parent, PasswordDialogFields* fields) override;
};

}  // namespace app
}  // namespace kv
