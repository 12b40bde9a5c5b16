#pragma once
// CFileName tells whether a name is a plain file name: one entry of its
// folder, which a path join cannot turn into another place. It is not empty,
// not "." or "..", and holds neither '/' nor a NUL byte (a NUL would cut the
// name short at the system call). Every check of a name that comes from a
// template, a decryption, an archive or the user goes through here, so they
// all refuse the same names.
//
// Thread-safety: stateless; pure functions, callable from any thread.

#include <string_view>

namespace kv {

class CFileName {
  public:
    static bool IsPlain(std::string_view name);
};

}  // namespace kv
