/*
 * Works on strings alone: most helpers first call StripTrailingSlashes, then split at the last
 * '/', so "/a/b/" and "/a/b" give the same parent, name and containment answers.
 */
#include "platform/Path.h"

namespace kv::path {

std::string StripTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::string Join(std::string_view folder, std::string_view name) {
    std::string result(folder);
    // An empty folder gives "/name".
    if (result.empty() || result.back() != '/') result += '/';
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    result.append(name);
    return result;
}

std::string Parent(std::string_view path) {
    std::string p = StripTrailingSlashes(path);
    if (p.empty() || p == "/") return {};
    size_t slash = p.rfind('/');
    // A name with no '/' at all, such as "a", has no parent.
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string FileName(std::string_view path) {
    std::string p = StripTrailingSlashes(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return p;
    // Checked after rfind: the slash of "/" is at 0, and the root has no name.
    if (p == "/") return {};
    return p.substr(slash + 1);
}

std::string Extension(std::string_view path) {
    std::string name = FileName(path);
    size_t dot = name.rfind('.');
    // "archive.tar.gz" gives "gz"; ".bashrc" gives "bashrc".
    if (dot == std::string::npos) return {};
    return name.substr(dot + 1);
}

bool IsInside(std::string_view path, std::string_view folder) {
    std::string p = StripTrailingSlashes(path);
    std::string f = StripTrailingSlashes(folder);
    if (f.empty()) return false;
    if (p == f) return true;
    // The root holds every path that starts with '/'.
    if (f == "/") return !p.empty() && p.front() == '/';
    // Needs a '/' right after the folder text, so "/ab" is not inside "/a".
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

std::string RelativeTo(std::string_view path, std::string_view folder) {
    std::string p = StripTrailingSlashes(path);
    std::string f = StripTrailingSlashes(folder);
    if (p == f) return {};
    if (f == "/") return p.substr(1);
    // Skips the folder and its '/': "/a/b/c" relative to "/a" gives "b/c".
    return p.substr(f.size() + 1);
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace kv::path
