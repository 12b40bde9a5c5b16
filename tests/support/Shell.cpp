/*
 * Runs shell commands through popen with standard error merged into the captured output, quotes
 * words in single quotes, and asks the shell's command -v whether a tool exists.
 */
#include "support/Shell.h"

#include <sys/wait.h>

#include <cstdio>

namespace kv::test {

int Shell(const std::string& command, std::string* out) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    int status = ::pclose(pipe);
    if (out) *out = text;
    // A command ended by a signal gives -1, as a failed popen does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& s) {
    std::string quoted = "'";
    for (char c : s) {
        // A quote inside closes the quoted text, adds an escaped quote and reopens it.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool HasTool(const std::string& command) {
    return Shell("command -v " + Quote(command) + " >/dev/null") == 0;
}

}  // namespace kv::test
