#pragma once
// The command-line front end over the job list: parses the command line,
// opens the job list of the data folder (holding its lock), carries out one
// command and saves. Single-threaded apart from the job worker.

#include <string>
#include <vector>

namespace kv::cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// Runs the program with its arguments (argv[0] included); returns the exit status.
int RunCli(int argc, char** argv);

}  // namespace kv::cli
