#pragma once
// How the display of encrypted names obtains passwords: from a cache by
// identifier, or by asking the user. The process-wide password store
// (CPasswordProvider) implements it; tests substitute scripted answers.
// Implementations must accept calls from any thread.

#include <string>
#include <string_view>

namespace kv {

class IPasswordLookup {
  public:
    virtual ~IPasswordLookup() = default;

    // True with *password set to a non-empty password known for the
    // identifier, without asking anybody.
    virtual bool Lookup(std::string_view identifier, std::string* password) = 0;
    // True with *password set when the user supplied a non-empty password
    // for the identifier (it is remembered for later lookups).
    virtual bool Prompt(std::string_view identifier, std::string* password) = 0;
};

}  // namespace kv
