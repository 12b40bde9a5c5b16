#pragma once
// Paths as given on the command line, made absolute against the current
// folder. Stateless; thread-safe.

#include <string>

namespace kv::cli {

// `p` as an absolute, lexically normal path without trailing slashes.
std::string MakeAbsolute(const std::string& p);

}  // namespace kv::cli
