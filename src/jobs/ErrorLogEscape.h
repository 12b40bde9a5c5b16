#pragma once
// How the job's error list writes a path or reason on its line: backslash,
// tab, line feed and carriage return escaped, so that one entry stays one
// line with one tab. The command line's listing and the desktop program's
// copy to the clipboard use the same form. Stateless; thread-safe.

#include <string>
#include <string_view>

namespace kv {

void AppendErrorLogEscaped(std::string_view text, std::string* out);

}  // namespace kv
