// DisconnectAfterSending: the close that sends what is queued first, ends in
// order (the server reads a FIN, not a reset) and reports what stayed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/back_pressure.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/point_at.h"
#include "support/recording_listener.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::ConnectWithSmallSendBuffer;
using zf::test::LobbyServer;
using zf::test::PointAt;
using zf::test::WaitUntil;
typedef CNetConnectionTestPeer Peer;

// Short sessions that queue a request and close at once: each request
// reaches the server, which sees each connection end in order.
TEST(DeliveringClose, EveryShortSessionDeliversItsRequest) {
    const int kSessions = 20;
    LobbyServer server;
    RecordingListener listener;
    CNetConnection conn;
    PointAt(conn, server);
    conn.AddClientListener(&listener);
    for (int i = 0; i < kSessions; ++i) {
        ASSERT_TRUE(conn.Connect());
        ASSERT_TRUE(conn.GetGameList(static_cast<unsigned int>(i)));
        EXPECT_EQ(conn.DisconnectAfterSending(20000), 0u) << "session " << i;
        EXPECT_EQ(Peer::ConnectCount(conn), 0);
    }
    ASSERT_TRUE(server.WaitForClients(kSessions));
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(server.WaitForClientClosed(static_cast<std::size_t>(i)));
        const Bytes game = {static_cast<unsigned char>(i), 0, 0, 0};
        EXPECT_EQ(server.Received(static_cast<std::size_t>(i)),
                  (Bytes{0x01, 0x00, 0x10, 0x00, 4, 0, 0, 0, game[0], 0, 0, 0}));
        EXPECT_TRUE(server.ClosedInOrder(static_cast<std::size_t>(i)));
    }
    EXPECT_EQ(listener.Resets(), 0) << "the server's own close is the expected end";
}

// A server that reads nothing: the close gives up at its time limit, closes,
// and reports the bytes that stayed queued, which the next Connect sends.
// Opens conn to a server that reads nothing until Resume, with little room
// in the socket, and queues frames of 60,000-byte payloads behind it.
void QueueBehindAPausedServer(CNetConnection& conn, LobbyServer& server, int frames) {
    ASSERT_NO_FATAL_FAILURE(ConnectWithSmallSendBuffer(conn, server, 4096));
    std::vector<unsigned char> payload(60000, 0x5A);
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(conn.SendCommand_V100(21, 60000, payload.data()));
}

TEST(DeliveringClose, ReportsWhatStayedWhenTheServerDoesNotRead) {
    LobbyServer server(zf::test::PausedReader(4096));
    CNetConnection conn;
    ASSERT_NO_FATAL_FAILURE(QueueBehindAPausedServer(conn, server, 16));
    const unsigned int left = conn.DisconnectAfterSending(300);
    EXPECT_GT(left, 0u);
    EXPECT_EQ(left, Peer::QueuedBytes(conn));
    EXPECT_EQ(Peer::ConnectCount(conn), 0);
    EXPECT_TRUE(conn.WaitForDisconnecting(20000));
}

// Only the holder that closes waits: another one lets go as Disconnect does.
TEST(DeliveringClose, AnEarlierHolderOnlyLetsGo) {
    LobbyServer server;
    CNetConnection conn;
    PointAt(conn, server);
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(conn.Connect());
    EXPECT_EQ(conn.DisconnectAfterSending(20000), Peer::QueuedBytes(conn));
    EXPECT_EQ(Peer::ConnectCount(conn), 1);
    ASSERT_TRUE(conn.SendCommand_V100(3, 0, nullptr));
    EXPECT_EQ(conn.DisconnectAfterSending(20000), 0u);
    ASSERT_TRUE(server.WaitForBytes(8));
    EXPECT_TRUE(server.WaitForClientClosed());
    EXPECT_TRUE(server.ClosedInOrder());
    EXPECT_EQ(conn.DisconnectAfterSending(0), 0u) << "closed already: nothing to do";
}

// DisconnectAfterSending(milliseconds) on a thread of its own.
class ClosingThread {
  public:
    ClosingThread(CNetConnection& conn, unsigned int milliseconds)
        : m_thread([this, &conn, milliseconds] {
              m_left = conn.DisconnectAfterSending(milliseconds);
              m_returned = true;
          }) {}
    // Waits, with a generous deadline, for the call to return: false when
    // it had not by then.
    bool Join() {
        const bool returned = WaitUntil([this] { return m_returned.load(); });
        m_thread.join();
        return returned;
    }
    // What the call returned.
    unsigned int Left() const { return m_left; }

  private:
    std::atomic<bool> m_returned{false};
    unsigned int m_left = 1;
    std::thread m_thread;  // last: it starts once the rest is there
};

// A Connect that comes while the last holder waits for the queue to go out
// keeps the connection: the waiting call only lets go of its own Connect,
// sends no FIN, and what is queued later still goes out on the same
// connection.
TEST(DeliveringClose, AConnectDuringTheWaitKeepsTheConnectionOpen) {
    LobbyServer server(zf::test::PausedReader(4096));
    CNetConnection conn;
    ASSERT_NO_FATAL_FAILURE(QueueBehindAPausedServer(conn, server, 4));
    const std::size_t queued = 4 * (8 + 60000);

    ClosingThread closer(conn, 20000);
    ASSERT_TRUE(WaitUntil([&] { return Peer::DrainWaiters(conn) > 0; }));
    ASSERT_TRUE(conn.Connect()) << "a holder more, on an open connection";
    EXPECT_EQ(Peer::ConnectCount(conn), 2);
    server.Resume();
    ASSERT_TRUE(closer.Join());
    EXPECT_EQ(closer.Left(), 0u);
    EXPECT_EQ(Peer::ConnectCount(conn), 1);

    ASSERT_TRUE(conn.SendCommand_V100(3, 0, nullptr));
    ASSERT_TRUE(server.WaitForBytes(queued + 8)) << "the connection stopped sending";
    EXPECT_EQ(server.ClientCount(), 1u);
    EXPECT_FALSE(server.ClosedInOrder()) << "a FIN went out while a holder was left";
    EXPECT_EQ(conn.DisconnectAfterSending(20000), 0u);
    EXPECT_TRUE(server.WaitForClientClosed());
    EXPECT_TRUE(server.ClosedInOrder());
    EXPECT_EQ(Peer::ConnectCount(conn), 0);
}

// A Connect that comes after the FIN, while the closing call still waits for
// the server's close, opens the next connection once this one has ended (at
// the closing call's time limit here: the server reads nothing, so it never
// sees the FIN); that end does not cancel it, and what is queued goes out on
// the new connection.
TEST(DeliveringClose, AConnectAfterTheFinOpensTheNextConnection) {
    LobbyServer server(zf::test::PausedReader(0));
    CNetConnection conn;
    PointAt(conn, server);
    ASSERT_TRUE(conn.Connect());
    ClosingThread closer(conn, 1500);
    ASSERT_TRUE(WaitUntil([&] { return Peer::Delivering(conn); }));
    EXPECT_TRUE(conn.Connect()) << conn.GetLastError();
    ASSERT_TRUE(closer.Join());
    EXPECT_EQ(closer.Left(), 0u);
    EXPECT_EQ(Peer::ConnectCount(conn), 1);
    ASSERT_TRUE(conn.SendCommand_V100(3, 0, nullptr));
    ASSERT_TRUE(server.WaitForClients(2));
    server.Resume();
    EXPECT_TRUE(server.WaitForBytes(8, 1)) << "the new connection sent nothing";
    conn.Disconnect();
}

}  // namespace
