// kestrovane-cli: the job list on the command line.

#include "cli/CliApp.h"

int main(int argc, char** argv) {
    return kv::cli::RunCli(argc, argv);
}
