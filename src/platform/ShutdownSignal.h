#pragma once
// CShutdownSignal turns the signals that ask a desktop program to end
// (SIGTERM at logout, SIGHUP when its terminal goes, SIGINT for Ctrl-C in a
// terminal) into bytes on a pipe, so that an event loop can watch a file
// descriptor and close its window the ordinary way instead of dying in the
// middle of a job.
//
// Thread-safety: Install once from the main thread before other threads
// start; the signal handler only writes to the pipe. Take may be called
// from the thread that watches the descriptor.

namespace kv {

class CShutdownSignal {
  public:
    // Installs the handlers; returns the descriptor that becomes readable
    // when one of the signals arrives, -1 when the pipe cannot be made.
    // Installing again returns the same descriptor.
    static int Install();
    // Reads what is pending on the descriptor; returns the number of the last
    // signal received, 0 when none was pending.
    static int Take();
    // Gives the three signals back their default handling.
    static void Uninstall();
};

}  // namespace kv
