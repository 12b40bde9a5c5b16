// The shutdown signals reach an event loop as a readable descriptor instead
// of ending the process.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include "platform/ShutdownSignal.h"

namespace kv {
namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 1000) == 1 && (p.revents & POLLIN) != 0;
}

TEST(ShutdownSignal, EachSignalWakesTheDescriptorAndIsTakenOnce) {
    const int fd = CShutdownSignal::Install();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(CShutdownSignal::Install(), fd);
    EXPECT_EQ(CShutdownSignal::Take(), 0);
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        ASSERT_EQ(::raise(number), 0);  // the process goes on
        ASSERT_TRUE(Readable(fd)) << number;
        EXPECT_EQ(CShutdownSignal::Take(), number);
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "drained";
    }
    // Two signals before the loop looks: the last one is reported.
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    EXPECT_EQ(CShutdownSignal::Take(), SIGTERM);
    CShutdownSignal::Uninstall();
}

}  // namespace
}  // namespace kv
