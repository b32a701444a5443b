// The direct socket calls (Send, Receive, Peek, EnableNonBlockIO) against a
// close on another thread: a call either works on the connection's own
// socket or fails as with no socket, and never touches the socket number
// after it has been closed, when the system may already have given it to an
// unrelated socket. Bystander sockets opened right after each close take the
// freed numbers; none of them may ever carry a byte of the direct calls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/lobby_server.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::LobbyServer;
namespace plat = zf::plat;

TEST(DirectCalls, AgainstAConcurrentCloseNeverTouchAClosedNumber) {
    const int kRounds = 150;
    LobbyServer server;
    LobbyServer bystanders;
    CNetConnection c;
    c.SetServer(LobbyServer::Host(), server.Port(), false);
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::thread user([&] {
        const unsigned char bytes[3] = {0xEE, 0xEE, 0xEE};
        unsigned char in[16];
        while (!stop) {
            const int sent = c.Send(bytes, sizeof bytes);
            EXPECT_TRUE(sent == -1 || sent == 3) << sent;
            EXPECT_GE(c.Peek(in, sizeof in), -1);
            EXPECT_GE(c.Receive(in, sizeof in), -1);
            c.EnableNonBlockIO(true);
            ++calls;
        }
    });
    std::vector<plat::Socket> opened;
    const std::uint32_t loopback = plat::ParseIPv4(LobbyServer::Host());
    for (int round = 0; round < kRounds; ++round) {
        // A call blocked on the still blocking new socket is ended by the
        // close's shutdown.
        ASSERT_TRUE(c.Connect()) << "round " << round;
        std::this_thread::yield();
        c.Disconnect();
        const plat::Socket s = plat::TcpSocket();
        ASSERT_NE(s, plat::kInvalidSocket);
        ASSERT_EQ(plat::SocketConnect(s, loopback, bystanders.Port()), 0);
        opened.push_back(s);
    }
    stop = true;
    user.join();
    EXPECT_GT(calls.load(), 0);
    ASSERT_TRUE(bystanders.WaitForClients(opened.size()));
    for (plat::Socket s : opened) plat::SocketClose(s);
    for (std::size_t i = 0; i < opened.size(); ++i) {
        ASSERT_TRUE(bystanders.WaitForClientClosed(i));
        EXPECT_TRUE(bystanders.Received(i).empty()) << "bystander " << i << " got direct bytes";
    }
    EXPECT_TRUE(c.WaitForDisconnecting(zf::test::kDeadlineMs));
}

}  // namespace
