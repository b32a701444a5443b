// Servers and proxies that misbehave: a lone byte before a close, a frame
// trickled byte by byte, a header followed by silence, a server that never
// reads, proxies that stall part-way. Connect, Disconnect and the destructor
// must always return, frames must stay queued and nothing may be lost.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "frame_accounting.h"
#include "support/back_pressure.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/open_connection.h"
#include "support/point_at.h"
#include "support/recording_listener.h"
#include "support/wait.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::ConnectWithSmallSendBuffer;
using zf::test::ExpectedFrame;
using zf::test::FrameAccounting;
using zf::test::LobbyServer;
using zf::test::PausedReader;
using zf::test::ServerV100;
using zf::test::WaitUntil;
typedef CNetConnectionTestPeer Peer;
typedef zf::test::OpenConnection HostileServerOnOpenConnection;

using zf::test::PointAt;

// A single byte and then the server's close: the close behind the byte must
// end the connection (once, with OnReset), not leave the daemon re-reading a
// byte that can never become a frame marker.
TEST(HostileServer, LoneFirstByteThenCloseEndsTheConnection) {
    for (int first : {0x00, 0x10, 0x7F}) {
        LobbyServer server;
        RecordingListener listener;
        CNetConnection conn;
        PointAt(conn, server);
        conn.AddClientListener(&listener);
        ASSERT_TRUE(conn.Connect());
        ASSERT_TRUE(server.Send({static_cast<unsigned char>(first)}));
        server.Close();
        ASSERT_TRUE(listener.WaitForResets(1)) << "first byte " << first;
        EXPECT_TRUE(conn.WaitForDisconnecting(20000));
        EXPECT_EQ(listener.FrameCount(), 0u);
        EXPECT_EQ(Peer::ConnectCount(conn), 0);
    }
}

// Every byte in its own segment, V100 and V110, frames back to back: each is
// dispatched once, whole.
TEST_F(HostileServerOnOpenConnection, FramesTrickledByteByByteAreDispatchedOnceWhole) {
    Bytes stream = ServerV100(0x21, {1, 2, 3});
    const Bytes second = zf::test::ServerV110(0x4003, 0x55, {'a', 'b'});
    stream.insert(stream.end(), second.begin(), second.end());
    ASSERT_TRUE(server.Send(stream, 0, std::vector<std::size_t>(stream.size(), 1), 2));
    ASSERT_TRUE(listener.WaitForFrames(2));
    const auto frames = listener.Frames();
    EXPECT_EQ(frames[0].command, 0x21);
    EXPECT_EQ(frames[0].payload, (Bytes{1, 2, 3}));
    EXPECT_EQ(frames[1].command, 0x4003);
    EXPECT_EQ(frames[1].payload, (Bytes{'a', 'b'}));
    EXPECT_EQ(listener.Resets(), 0);
    conn.Disconnect();
    EXPECT_EQ(listener.FrameCount(), 2u);
}

// A header that promises a payload that never comes: the connection stays
// open, sending goes on, and closing it returns at once.
TEST(HostileServer, HeaderThenSilenceKeepsSendingAndClosesPromptly) {
    LobbyServer server;
    RecordingListener listener;
    auto conn = std::make_unique<CNetConnection>();
    PointAt(*conn, server);
    conn->AddClientListener(&listener);
    ASSERT_TRUE(conn->Connect());
    const Bytes header = {0x00, 0x01, 0x05, 0x00, 100, 0, 0, 0};
    ASSERT_TRUE(server.Send(header));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(conn->SendCommand_V100(7, 0, nullptr));
    ASSERT_TRUE(server.WaitForBytes(50 * 8));
    EXPECT_EQ(listener.FrameCount(), 0u);

    conn->Disconnect();
    EXPECT_TRUE(conn->WaitForDisconnecting(20000));
    // Opened again and destroyed while the same silence holds.
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(server.Send(header, 1));
    conn.reset();
    EXPECT_TRUE(server.WaitForClientClosed(1));
    EXPECT_EQ(listener.FrameCount(), 0u);
    EXPECT_EQ(listener.Resets(), 0);
}

// A server that accepts and never reads: the send step is pushed back, the
// frames stay queued, Disconnect returns, and every frame arrives whole
// exactly once across this server (once it reads) and the next connection,
// but for one that the close may have cut short.
TEST(HostileServer, ServerThatNeverReadsLosesNothing) {
    LobbyServer first(PausedReader(4096));
    LobbyServer second;

    CNetConnection conn;
    ASSERT_NO_FATAL_FAILURE(ConnectWithSmallSendBuffer(conn, first, 4096));
    std::vector<ExpectedFrame> frames;
    std::size_t total = 0;
    for (unsigned int i = 0; i < 600; ++i) {
        Bytes payload(1000);
        for (std::size_t k = 0; k < payload.size(); ++k) {
            payload[k] = static_cast<unsigned char>(i * 7 + k);
        }
        ASSERT_TRUE(
            conn.SendCommand_V100(0x31, static_cast<unsigned int>(payload.size()), payload.data()));
        total += 8 + payload.size();
        frames.push_back(ExpectedFrame{false, 0x31, payload});
    }
    // Sending has begun and stalled with most of the frames still queued.
    ASSERT_TRUE(WaitUntil([&] { return Peer::QueuedBytes(conn) < total; }));
    conn.Disconnect();
    ASSERT_TRUE(conn.WaitForDisconnecting(20000));
    const unsigned int left = Peer::QueuedBytes(conn);
    EXPECT_GT(left, 0u) << "the unsent frames stay queued";
    EXPECT_EQ(left % 1008, 0u) << "whole frames only";

    first.Resume();
    ASSERT_TRUE(first.WaitForClientClosed());
    conn.SetServer(LobbyServer::Host(), second.Port(), false);
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(second.WaitForBytes(left));
    FrameAccounting accounting(frames);
    accounting.Connection(first.Received());
    accounting.Connection(second.Received());
    accounting.ExpectAllAccountedFor();
    EXPECT_LE(accounting.Cut(), 1u);
    EXPECT_EQ(second.Received().size(), left);
    conn.Disconnect();
}

// Proxies that go silent, at the greeting and in the middle of the CONNECT
// reply: each Connect gives up (the handshake's time limit), releases its
// count and leaves the queued frames alone.
TEST(HostileProxy, StallsEndTheHandshakeAndKeepTheQueue) {
    LobbyServer::ReadPolicy mute;
    mute.never = true;
    LobbyServer silent(mute);
    LobbyServer partial(mute);

    CNetConnection a, b;
    const zwstring proxyHost = zf::test::Wide("127.0.0.1");
    ASSERT_TRUE(a.UseSocks(5, proxyHost.c_str(), silent.Port(), nullptr, nullptr));
    ASSERT_TRUE(b.UseSocks(5, proxyHost.c_str(), partial.Port(), nullptr, nullptr));
    for (CNetConnection* c : {&a, &b}) {
        c->SetServer("10.1.2.3", 4000, false);
        ASSERT_TRUE(c->SendCommand_V100(9, 0, nullptr));
    }
    bool aOpened = true;
    std::thread stalledAtGreeting([&] { aOpened = a.Connect(); });
    // Method "none" accepted, then half of a CONNECT reply, then nothing.
    std::thread stalledInReply([&] {
        EXPECT_TRUE(partial.Send({0x05, 0x00, 0x05, 0x00, 0x00, 0x01, 10}));
    });
    EXPECT_FALSE(b.Connect());
    stalledInReply.join();
    stalledAtGreeting.join();
    EXPECT_FALSE(aOpened);
    for (CNetConnection* c : {&a, &b}) {
        EXPECT_EQ(Peer::ConnectCount(*c), 0);
        EXPECT_EQ(Peer::QueuedBytes(*c), 8u);
        EXPECT_TRUE(c->WaitForDisconnecting(0));
    }
}

}  // namespace
