/*
 * Routes SIGTERM, SIGHUP and SIGINT into one non-blocking pipe: Install makes it once and points
 * the signals at a handler that writes each signal's number as a byte, and Take drains the read
 * end. Uninstall restores default handling but leaves the pipe open.
 */
#include "platform/ShutdownSignal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace kv {

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void WriteSignalByte(int number) {
    // The handler can interrupt code between a failing call and its errno check, so errno is put
    // back afterwards.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a pending wake-up; the byte may be dropped.
    ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

int CShutdownSignal::Install() {
    if (g_pipe[0] >= 0) return g_pipe[0];
    // Non-blocking keeps the handler's write from stalling and lets Take's read loop stop once the
    // pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
    return g_pipe[0];
}

int CShutdownSignal::Take() {
    if (g_pipe[0] < 0) return 0;
    int last = 0;
    unsigned char buffer[16];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        // Only the newest byte survives: SIGINT then SIGTERM yields SIGTERM's number.
        last = buffer[n - 1];
    }
    return last;
}

void CShutdownSignal::Uninstall() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

}  // namespace kv
