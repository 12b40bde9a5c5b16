#pragma once
// Helpers to run external tools from tests (unzip, Python, bsdtar): a shell
// command with its output, quoting, and whether a tool is installed, so a
// check that needs one can be left out cleanly where it is missing.

#include <string>

namespace kv::test {

// Runs a shell command; returns its exit status and its standard output and
// error, merged.
int Shell(const std::string& command, std::string* out = nullptr);
// Quotes a text for the shell.
std::string Quote(const std::string& s);
// True when the command is found on the PATH.
bool HasTool(const std::string& command);

}  // namespace kv::test
