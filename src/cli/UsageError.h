#pragma once
// UsageError is how kestrovane-cli refuses a command line: thrown by the
// parts that read options, caught once where the command ends, printed with
// the program's name and exit status 2. A plain value.

#include <string>

namespace kv::cli {

struct UsageError {
    std::string message;
};

}  // namespace kv::cli
