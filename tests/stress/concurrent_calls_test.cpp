// Calls that the application makes on one connection from two threads at
// once, in a loop, so that the interleaving shaker (scripts/shake.sh) tries
// many orders of them: a Connect that comes before, during or after another
// holder's delivering close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/point_at.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::LobbyServer;
using zf::test::PointAt;
using zf::test::WaitUntil;
typedef CNetConnectionTestPeer Peer;

const auto kRunFor = std::chrono::milliseconds(800);

// Bytes the server has received from every client together.
std::size_t ReceivedInAll(LobbyServer& server) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < server.ClientCount(); ++i) bytes += server.Received(i).size();
    return bytes;
}

// Holder A closes with DisconnectAfterSending while holder B comes in with
// Connect and queues a frame. Whatever the order, B's Connect returned true,
// so B's frame reaches the server and the connection stays usable until B
// lets go: no FIN in front of B's frame, no frame left in the queue.
TEST(ConcurrentCalls, ConnectDuringADeliveringCloseKeepsAUsableConnection) {
    LobbyServer server;
    CNetConnection conn;
    PointAt(conn, server);
    const auto end = std::chrono::steady_clock::now() + kRunFor;
    // Each round sends 8 bytes before the close, 12 from B and 8 more.
    std::size_t expected = 0;
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end || rounds < 3) {
        SCOPED_TRACE(rounds);
        ASSERT_TRUE(conn.Connect());
        ASSERT_TRUE(conn.GetClientVer());
        std::thread a([&] { conn.DisconnectAfterSending(20000); });
        std::atomic<bool> bConnected{false};
        std::thread b([&] {
            bConnected = conn.Connect();
            if (bConnected) conn.GetGameList(7);
        });
        a.join();
        b.join();
        ASSERT_TRUE(bConnected) << "last error " << conn.GetLastError();
        expected += 20;
        EXPECT_TRUE(WaitUntil([&] { return ReceivedInAll(server) >= expected; }))
            << "B's frame did not reach the server: " << ReceivedInAll(server) << " bytes of "
            << expected << ", " << Peer::QueuedBytes(conn) << " still queued";
        // Still open for B: one more frame goes out.
        ASSERT_TRUE(conn.GetClientVer());
        expected += 8;
        EXPECT_TRUE(WaitUntil([&] { return ReceivedInAll(server) >= expected; }))
            << "the connection B holds does not send: count " << Peer::ConnectCount(conn) << ", "
            << Peer::QueuedBytes(conn) << " bytes queued, " << server.ClientCount() << " clients";
        EXPECT_EQ(Peer::ConnectCount(conn), 1);
        conn.Disconnect();
        EXPECT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs));
        EXPECT_EQ(Peer::ConnectCount(conn), 0);
        if (HasFailure()) break;
        ++rounds;
    }
    EXPECT_EQ(ReceivedInAll(server), expected);
}

}  // namespace
