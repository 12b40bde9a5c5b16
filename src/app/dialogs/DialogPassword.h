#pragma once
// The "Enter Password" dialog, as the password store asks for it through
// IPasswordDialog. Run's opaque parent is the QWidget to centre on. GUI thread
// only: a worker that needs a password reaches it through a blocking queued
// call made by the caller.

#include "crypto/PasswordDialog.h"

namespace kv::app {

class CDialogPassword final : public IPasswordDialog {
public:
    bool Run(void* parent, PasswordDialogFields* fields) override;
};

}  // namespace kv::app
