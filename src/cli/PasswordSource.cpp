/*
 * Fills a password from the first source present, in a fixed order: the options' file, then the
 * environment variable, then an unechoed terminal prompt. Every path ends in the same
 * empty-password check.
 */
#include "cli/PasswordSource.h"

#include "platform/FileSystem.h"
#include "platform/System.h"

namespace kv::cli {

bool ObtainPassword(const PasswordOptions& options, bool confirm, std::string* password,
                    std::string* error) {
    password->clear();
    if (!options.passwordFile.empty()) {
        std::string contents;
        Status s = IFileSystem::Default().ReadFile(options.passwordFile, &contents);
        if (!s.ok()) {
            *error = ErrorText(s, options.passwordFile);
            return false;
        }
        *password = contents.substr(0, contents.find('\n'));
        if (!password->empty() && password->back() == '\r') password->pop_back();
    } else if (const std::string env = GetEnv("KESTROVANE_PASSWORD"); !env.empty()) {
        *password = env;
    } else {
        if (!ReadSecretFromTerminal("Password: ", password)) {
            *error =
                "no password: give --password-file FILE, set KESTROVANE_PASSWORD, or run on a "
                "terminal";
            return false;
        }
        // An empty first entry skips the second prompt and fails below with the empty-password
        // message.
        if (confirm && !password->empty()) {
            std::string again;
            if (!ReadSecretFromTerminal("Password again: ", &again) || again != *password) {
                *error = "The two passwords differ.";
                return false;
            }
        }
    }
    if (password->empty()) {
        *error = kEmptyPasswordMessage;
        return false;
    }
    return true;
}

}  // namespace kv::cli
