#include "app/dialogs/DialogPassword.h"

namespace kv::app {

bool CDialogPassword::Run(void* parent, PasswordDialogFields* fields) { return false; }

}  // namespace kv::app
