#pragma once
// Where a job's password comes from on the command line. It never appears
// among the arguments: --password-file FILE (its first line), else the
// environment variable KESTROVANE_PASSWORD, else a prompt on the terminal
// without echo (asked twice when confirming a new password).
// Single-threaded.

#include <string>

namespace kv::cli {

struct PasswordOptions {
    std::string passwordFile;  // empty: not given
};

constexpr char kEmptyPasswordMessage[] =
    "Please enter a valid password. Empty password is not allowed.";

// True with *password set; false with *error set to a message for the user.
bool ObtainPassword(const PasswordOptions& options, bool confirm, std::string* password,
                    std::string* error);

}  // namespace kv::cli
