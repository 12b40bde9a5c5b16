// The owner's socket on real files: private mode, a stale socket replaced,
// something else in the way left alone, the socket file removed only while
// it is the server's own, framed messages with their limits and deadlines,
// a folder path longer than the kernel's address, and the peer's user id.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/LocalSocket.h"
#include "platform/LocalSocketServer.h"
#include "platform/System.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode;
}

// A socket file that nobody listens on: what a killed owner leaves.
void MakeStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
}

TEST(LocalSocket, ServerIsPrivateReplacesAStaleSocketAndLeavesOthersAlone) {
    TempDir dir;
    const std::string path = dir / "owner.socket";

    CLocalSocket none;
    EXPECT_TRUE(none.Connect(path).IsNotFound());
    MakeStaleSocket(path);
    EXPECT_EQ(none.Connect(path).code(), errc::kConnectionRefused);

    CLocalSocketServer server;
    ASSERT_TRUE(server.Listen(path).ok());
    EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
    EXPECT_EQ(ModeOf(path) & 07777, 0600u);
    CLocalSocket client;
    ASSERT_TRUE(client.Connect(path).ok());
    CLocalSocket accepted;
    ASSERT_TRUE(server.Accept(&accepted, 2000).ok());
    EXPECT_EQ(accepted.PeerUid(), UserId());
    EXPECT_EQ(client.PeerUid(), UserId());
    server.Close();
    EXPECT_EQ(ModeOf(path), 0u) << "the own socket file goes with the server";

    // A regular file in the way is not the server's to remove.
    WriteFile(path, "not a socket");
    EXPECT_TRUE(server.Listen(path).IsExists());
    EXPECT_EQ(ReadFile(path), "not a socket");
    ::unlink(path.c_str());

    // A second owner that took over the path keeps its socket when the
    // first one closes late.
    CLocalSocketServer first, second;
    ASSERT_TRUE(first.Listen(path).ok());
    ASSERT_TRUE(second.Listen(path).ok());
    first.Close();
    CLocalSocket late;
    EXPECT_TRUE(late.Connect(path).ok());
}

// Closing the owner must not wait for the accepting thread's timeout: a
// stop ends the wait at once, refuses later connections and still leaves
// the socket file to Close.
TEST(LocalSocket, StopAcceptingEndsAWaitingAcceptAndRefusesLaterPeers) {
    TempDir dir;
    const std::string path = dir / "owner.socket";
    CLocalSocketServer server;
    ASSERT_TRUE(server.Listen(path).ok());
    Status waited = Status::Ok();
    // Without the stop this Accept would end only after a minute, timed out.
    std::thread acceptor([&] {
        CLocalSocket connection;
        waited = server.Accept(&connection, 60000);
    });
    server.StopAccepting();
    acceptor.join();
    EXPECT_FALSE(waited.ok());
    EXPECT_NE(waited.code(), errc::kTimedOut);

    CLocalSocket late;
    EXPECT_FALSE(late.Connect(path).ok()) << "a stopped server takes no more peers";
    CLocalSocket connection;
    EXPECT_FALSE(server.Accept(&connection, 60000).ok());
    EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
    server.Close();
    EXPECT_EQ(ModeOf(path), 0u);
}

TEST(LocalSocket, AFolderDeeperThanTheKernelsAddressLimitWorks) {
    TempDir dir;
    std::string folder = dir.path();
    while (folder.size() < 300) folder += "/a-rather-long-folder-name";
    MakeDirs(folder);
    const std::string path = folder + "/owner.socket";
    CLocalSocketServer server;
    ASSERT_TRUE(server.Listen(path).ok());
    EXPECT_EQ(ModeOf(path) & 07777, 0600u);
    CLocalSocket client;
    ASSERT_TRUE(client.Connect(path).ok());
    CLocalSocket accepted;
    ASSERT_TRUE(server.Accept(&accepted, 2000).ok());
    ASSERT_TRUE(client.SendMessage("hello", 1000).ok());
    std::string got;
    ASSERT_TRUE(accepted.ReceiveMessage(&got, 100, 1000).ok());
    EXPECT_EQ(got, "hello");
}

class Connected : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Listen(dir / "s").ok());
        ASSERT_TRUE(client.Connect(dir / "s").ok());
        ASSERT_TRUE(server.Accept(&peer, 2000).ok());
    }
    TempDir dir;
    CLocalSocketServer server;
    CLocalSocket client, peer;
};

TEST_F(Connected, MessagesArriveWholeAndLimitsAndDeadlinesHold) {
    // A message larger than the socket's buffer arrives whole, bytes and all.
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::thread writer([&] { EXPECT_TRUE(client.SendMessage(big, 5000).ok()); });
    std::string got;
    EXPECT_TRUE(peer.ReceiveMessage(&got, big.size(), 5000).ok());
    writer.join();
    EXPECT_TRUE(got == big);

    ASSERT_TRUE(client.SendMessage("", 1000).ok());
    EXPECT_TRUE(peer.ReceiveMessage(&got, 10, 1000).ok());
    EXPECT_EQ(got, "");

    // Over the limit: refused before the body is read.
    ASSERT_TRUE(client.SendMessage(std::string(11, 'x'), 1000).ok());
    EXPECT_EQ(peer.ReceiveMessage(&got, 10, 1000).code(), errc::kMessageTooLong);

    // A silent peer: the deadline ends the wait.
    CLocalSocket quiet;
    ASSERT_TRUE(quiet.Connect(dir / "s").ok());
    CLocalSocket quietPeer;
    ASSERT_TRUE(server.Accept(&quietPeer, 2000).ok());
    EXPECT_EQ(quietPeer.ReceiveMessage(&got, 10, 50).code(), errc::kTimedOut);

    // A peer that goes without a word: closed, not a message.
    quiet.Close();
    EXPECT_EQ(quietPeer.ReceiveMessage(&got, 10, 1000).code(), errc::kConnectionClosed);
}

TEST_F(Connected, ACutFrameIsClosedNotAMessage) {
    // Four length bytes announcing 9, then two bytes, then the end.
    const std::string path = dir / "s";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    CLocalSocket rawPeer;
    ASSERT_TRUE(server.Accept(&rawPeer, 2000).ok());
    const char cut[] = {0, 0, 0, 9, 'a', 'b'};
    ASSERT_EQ(::write(fd, cut, sizeof(cut)), static_cast<ssize_t>(sizeof(cut)));
    ::close(fd);
    std::string got;
    EXPECT_EQ(rawPeer.ReceiveMessage(&got, 100, 1000).code(), errc::kConnectionClosed);
    // Sending to a closed peer fails instead of killing the process (SIGPIPE).
    EXPECT_FALSE(rawPeer.SendMessage("answer", 1000).ok());
}

}  // namespace
}  // namespace kv::test
