#pragma once
// The "Enter Password" dialog of the command line, for showing plain names
// of encrypted entries: each time the password store asks, the password is
// read from the same sources as a job's (--password-file, the environment,
// the terminal without echo). A source that yields nothing counts as
// "Cancel". The check boxes keep their states. Single-threaded.

#include <iostream>

#include "cli/PasswordSource.h"
#include "crypto/PasswordDialog.h"
#include "platform/System.h"

namespace kv::cli {

class CCliPasswordDialog final : public IPasswordDialog {
  public:
    explicit CCliPasswordDialog(PasswordOptions options) : options_(std::move(options)) {}

    bool Run(void*, PasswordDialogFields* fields) override {
        // On the terminal, say which set of names the password is for.
        if (options_.passwordFile.empty() && GetEnv("KESTROVANE_PASSWORD").empty()) {
            std::cerr << "Please enter the password for the following file.";
            if (!fields->identifier.empty()) std::cerr << " " << fields->identifier;
            std::cerr << "\n";
        }
        std::string password, error;
        if (!ObtainPassword(options_, false, &password, &error)) {
            if (!reported_) std::cerr << "kestrovane-cli: " << error << "\n";
            reported_ = true;
            return false;
        }
        fields->password = std::move(password);
        return true;
    }

  private:
    PasswordOptions options_;
    bool reported_ = false;
};

}  // namespace kv::cli
