/*
 * Turns a command-line path into an absolute, normalized one, resolving a relative path against
 * the current folder.
 */
#include "cli/CommandLinePath.h"

#include <filesystem>

#include "platform/Path.h"

namespace kv::cli {

std::string MakeAbsolute(const std::string& p) {
    std::filesystem::path path(p);
    if (!path.is_absolute()) {
        std::error_code ec;
        path = std::filesystem::current_path(ec) / path;
    }
    return path::StripTrailingSlashes(path.lexically_normal().string());
}

}  // namespace kv::cli
