// Full exchanges with a loopback lobby server: opening and closing, sending
// through the daemon thread, receiving and dispatching, resets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "support/back_pressure.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/open_connection.h"
#include "support/point_at.h"
#include "support/recording_listener.h"
#include "support/wait.h"
#include "zeffram/library.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::Concat;
using zf::test::ConnectWithSmallSendBuffer;
using zf::test::LobbyServer;
using zf::test::PausedReader;
using zf::test::ServerV100;
using zf::test::ServerV110;
using zf::test::WaitUntil;
// The peer shows what the public interface does not: how many Connects are still held and how many
// bytes wait in the queue.
typedef CNetConnectionTestPeer Peer;

using zf::test::PointAt;

// Exchanges that begin with an open connection and its recording listener.
typedef zf::test::OpenConnection OpenExchange;

TEST(Exchange, FramesQueuedBeforeConnectGoOutAfterItAndAfterDisconnectWait) {
    LobbyServer server;
    CNetConnection conn;
    PointAt(conn, server);
    // Sending only queues the frame, so it succeeds with no connection open, and the daemon sends
    // it once Connect has made one.
    ASSERT_TRUE(conn.SendCommand_V100(17, 0, nullptr));
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.WaitForBytes(8));
    // A header is the marker 01 00, the command in two bytes and the payload length in four, low
    // byte first; 17 is 0x11.
    EXPECT_EQ(server.Received(), (Bytes{0x01, 0x00, 0x11, 0x00, 0, 0, 0, 0}));

    conn.Disconnect();
    // The old connection has to be gone before the next frame is queued. Otherwise the frame could
    // still leave on it, and the queue count below would not be certain.
    ASSERT_TRUE(conn.WaitForDisconnecting(20000));
    unsigned char p[] = {1, 2, 3};
    ASSERT_TRUE(conn.SendCommand_V100(21, 3, p));
    // Eight header bytes and three of payload stay queued while nothing is connected.
    EXPECT_EQ(Peer::QueuedBytes(conn), 11u);

    ASSERT_TRUE(conn.Connect());
    // The second argument picks the client by index from 0, so 1 is the connection made by the
    // second Connect.
    ASSERT_TRUE(server.WaitForBytes(11, 1));
    EXPECT_EQ(server.Received(1), (Bytes{0x01, 0x00, 0x15, 0x00, 3, 0, 0, 0, 1, 2, 3}));
    conn.Disconnect();
}

TEST(Exchange, ConnectCountHoldsTheConnectionOpen) {
    LobbyServer server;
    CNetConnection conn;
    PointAt(conn, server);
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(conn.Connect());
    EXPECT_EQ(Peer::ConnectCount(conn), 2);
    ASSERT_TRUE(server.WaitForClients(1));
    conn.Disconnect();
    EXPECT_EQ(Peer::ConnectCount(conn), 1);
    ASSERT_TRUE(conn.SendCommand_V100(3, 0, nullptr));
    // The count alone would not show that the socket still works, so a frame has to arrive after
    // the first Disconnect.
    ASSERT_TRUE(server.WaitForBytes(8)) << "still open after one Disconnect";
    conn.Disconnect();
    EXPECT_EQ(Peer::ConnectCount(conn), 0);
    EXPECT_TRUE(server.WaitForClientClosed());
    EXPECT_EQ(server.ClientCount(), 1u) << "the second Connect opened nothing";

    conn.Disconnect();  // not open: stays at 0
    EXPECT_EQ(Peer::ConnectCount(conn), 0);
    ASSERT_TRUE(conn.Connect());
    EXPECT_TRUE(server.WaitForClients(2));
    conn.Disconnect();
}

TEST(Exchange, RefusedConnectReportsTheWinsockCodeAndRetriesLater) {
    std::uint16_t port;
    {
        // The probe's destructor at the end of this block frees the port, so the Connect below
        // finds no listener there and is refused.
        LobbyServer probe;  // a port that was free a moment ago
        port = probe.Port();
    }
    CNetConnection conn;
    conn.SetServer("127.0.0.1", port, false);
    EXPECT_FALSE(conn.Connect());
    EXPECT_EQ(conn.GetLastError(), zf::plat::kWsaConnRefused);
    // A failed Connect leaves no hold, so the caller owes no Disconnect for it, and a wait of 0
    // milliseconds already succeeds.
    EXPECT_EQ(Peer::ConnectCount(conn), 0);
    EXPECT_TRUE(conn.WaitForDisconnecting(0));
    EXPECT_FALSE(conn.Connect()) << "a later Connect really tries again";
}

TEST_F(OpenExchange, HeaderAndPayloadInPiecesAreDispatchedOnceComplete) {
    Bytes payload(300);
    // The values wrap at 256, so payload[299] is 43. Neighbouring bytes differ, and a piece lost
    // or joined in the wrong place changes the result.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i);
    // Header split 1+3+4, payload in three pieces, with pauses and frames
    // queued meanwhile so the send step runs between the pieces.
    std::thread sender([&] { server.Send(ServerV100(0x21, payload), 0, {1, 3, 4, 100, 100}, 30); });
    for (int i = 0; i < 20; ++i) conn.SendCommand_V100(4, 0, nullptr);
    // The join comes before the first ASSERT because a failed ASSERT returns at once, and
    // destroying a thread that is still joinable ends the program.
    sender.join();
    ASSERT_TRUE(listener.WaitForFrames(1));
    // The twenty frames queued above are bare headers of 8 bytes, 160 in all.
    ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= 160; }));
    auto frames = listener.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].version, 0x0100);
    EXPECT_EQ(frames[0].command, 0x21);
    EXPECT_EQ(frames[0].payload, payload);
    conn.Disconnect();
}

TEST_F(OpenExchange, FramesInOneSegmentArriveInOrderAndV110IsDescrambled) {
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(server.Send(
        Concat({ServerV100(1, {}), ServerV110(0x4003, 0x12345678, text), ServerV100(2, {9, 9})})));
    ASSERT_TRUE(listener.WaitForFrames(3));
    auto frames = listener.Frames();
    EXPECT_EQ(frames[0].command, 1);
    // A frame without payload is complete as soon as its header is, and is dispatched without
    // waiting for more bytes.
    EXPECT_TRUE(frames[0].payload.empty());
    EXPECT_EQ(frames[1].command, 0x4003);
    EXPECT_EQ(frames[1].version, 0x0100) << "listeners always get 0x0100";
    EXPECT_EQ(frames[1].payload, text) << "de-scrambled, trailer dropped";
    EXPECT_EQ(frames[2].payload, (Bytes{9, 9}));
    conn.Disconnect();
}

TEST_F(OpenExchange, LargestFramesFitTheReceiveBuffer) {
    ASSERT_TRUE(server.Send(
        Concat({ServerV100(5, Bytes(65536, 0xA5)), ServerV110(6, 7, Bytes(65532, 0x11))})));
    // Both payloads are at their exact limit. Headers announcing one byte more, 65537 and 65533,
    // end the connection in the Breaks cases below.
    ASSERT_TRUE(listener.WaitForFrames(2));
    EXPECT_EQ(listener.Frames()[0].payload, Bytes(65536, 0xA5));
    EXPECT_EQ(listener.Frames()[1].payload, Bytes(65532, 0x11));
    EXPECT_EQ(listener.Resets(), 0);
    conn.Disconnect();
}

// A writer that never lets the queue run empty: a debug receiver, called on
// the daemon's thread for each send, queues the next frame at once, so that
// every send finds more behind it. What the server sends still arrives.
struct Refill {
    CNetConnection* conn;
    // The daemon's thread runs the receiver while the test's thread reads and changes these
    // fields, hence the atomics.
    std::atomic<bool> on{true};
    std::atomic<int> lines{0};
};

void RefillOnEachLine(const zwchar*, void* context) {
    Refill& refill = *static_cast<Refill*>(context);
    ++refill.lines;
    if (refill.on.load()) refill.conn->SendCommand_V100(4, 0, nullptr);
}

TEST_F(OpenExchange, AWriterThatKeepsTheQueueFullDoesNotHoldBackReceiving) {
    Refill refill{&conn};
    SetZefframDebugReceiver(&RefillOnEachLine, &refill);
    // This one frame starts the chain: its send calls the receiver, which queues the next frame,
    // and so on until on is cleared.
    ASSERT_TRUE(conn.SendCommand_V100(4, 0, nullptr));
    // More than 100 lines show that the flood is running before the server sends. The outcomes are
    // kept in variables and asserted later, so that no early return skips the removal of the
    // receiver.
    const bool flooding = WaitUntil([&] { return refill.lines.load() > 100; });
    const bool sent = server.Send(ServerV100(0x21, Bytes{1, 2, 3}));
    const bool received = listener.WaitForFrames(1);
    // The receiver holds a pointer to refill, a local of this test, so it has to be removed before
    // the function can return.
    SetZefframDebugReceiver(nullptr, nullptr);
    refill.on = false;
    ASSERT_TRUE(flooding);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(received) << "the server's frame waited behind the queue";
    conn.Disconnect();
}

TEST(Exchange, DispatchOrderDuplicatesAndSelfRemoval) {
    LobbyServer server;
    CNetConnection conn;
    std::vector<int> order;
    // The callbacks append to order on the daemon's thread, so the test takes the same lock before
    // it reads the list.
    std::mutex orderLock;
    RecordingListener a, b, c;
    auto note = [&](int id) {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(id);
    };
    a.onCommand = [&](CNetConnection*, const ReceivedFrame&) {
        note(1);
        return true;
    };
    b.onCommand = [&](CNetConnection* self, const ReceivedFrame&) {
        note(2);
        // Removal takes effect within the running dispatch: b's second entry, fourth in the list,
        // is skipped for the very frame that triggered it.
        self->RemoveClientListener(&b);  // removes both of its entries
        return true;
    };
    c.onCommand = [&](CNetConnection*, const ReceivedFrame&) {
        note(3);
        return true;
    };
    PointAt(conn, server);
    conn.AddClientListener(&a);
    conn.AddClientListener(&b);
    conn.AddClientListener(&c);
    conn.AddClientListener(&b);
    conn.AddClientListener(&a);
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.Send(Concat({ServerV100(1, {}), ServerV100(2, {})})));
    ASSERT_TRUE(WaitUntil([&] { return a.FrameCount() == 4; }));
    ASSERT_TRUE(c.WaitForFrames(2));
    {
        std::lock_guard<std::mutex> guard(orderLock);
        // The entries are a, b, c, b, a. The first frame gives 1, 2, 3, 1, as b's second entry is
        // gone by then; the second frame gives 1, 3, 1.
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1, 1, 3, 1}));
    }
    EXPECT_EQ(b.FrameCount(), 1u);
    conn.Disconnect();
}

TEST(Exchange, NoListenerDropsFramesAndKeepsTheCount) {
    LobbyServer server;
    CNetConnection conn;
    PointAt(conn, server);
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.Send(ServerV100(1, {1, 2})));
    RecordingListener late;
    // Whether this frame finds the listener registered depends on timing, so the test claims
    // nothing about it and waits only for command 3, which is sent after the registration.
    ASSERT_TRUE(server.Send(ServerV100(2, {})));
    // Registration from another thread while the daemon runs is supported.
    conn.AddClientListener(&late);
    ASSERT_TRUE(server.Send(ServerV100(3, {})));
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& f : late.Frames()) {
            if (f.command == 3) return true;
        }
        return false;
    }));
    // A frame dropped for want of a listener does not count as refused, which would have released
    // the Connect.
    EXPECT_EQ(Peer::ConnectCount(conn), 1);
    conn.Disconnect();
}

struct RefusalCase {
    int connects;
    bool staysOpen;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// With two Connects the refusal lowers the count from 2 to 1 and the connection goes on; with one
// it falls to 0 and the connection closes.
TEST_P(Refusal, OneRefusingListenerReleasesOneConnect) {
    LobbyServer server;
    RecordingListener refuser, second;
    refuser.onCommand = [](CNetConnection*, const ReceivedFrame&) { return false; };
    CNetConnection conn;
    PointAt(conn, server);
    conn.AddClientListener(&refuser);
    conn.AddClientListener(&second);
    for (int i = 0; i < GetParam().connects; ++i) ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.Send(ServerV100(7, {})));
    ASSERT_TRUE(second.WaitForFrames(1)) << "later listeners are still called";
    if (GetParam().staysOpen) {
        // The release happens on the daemon's thread, possibly after the second listener has
        // recorded the frame, so the count is polled.
        ASSERT_TRUE(WaitUntil([&] { return Peer::ConnectCount(conn) == 1; }));
        ASSERT_TRUE(conn.SendCommand_V100(3, 0, nullptr));
        EXPECT_TRUE(server.WaitForBytes(8));
        conn.Disconnect();
    } else {
        EXPECT_TRUE(conn.WaitForDisconnecting(20000));
        EXPECT_TRUE(server.WaitForClientClosed());
        EXPECT_EQ(Peer::ConnectCount(conn), 0);
    }
    // A close caused by a refusal is the application's own decision, so listeners get no OnReset
    // for it.
    EXPECT_EQ(refuser.Resets() + second.Resets(), 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, Refusal,
                         ::testing::Values(RefusalCase{1, false}, RefusalCase{2, true}));

// Frames that arrive together, after one that the last holder refuses: none
// of them reaches a listener, whatever the pacing reads at once.
TEST(Exchange, RefusalStopsBeforeTheNextFrameOfTheSameSegment) {
    LobbyServer server;
    RecordingListener refuser;
    refuser.onCommand = [](CNetConnection*, const ReceivedFrame&) { return false; };
    CNetConnection conn;
    PointAt(conn, server);
    conn.AddClientListener(&refuser);
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.Send(Concat({ServerV100(7, {}), ServerV100(8, {1}), ServerV100(9, {2})})));
    EXPECT_TRUE(conn.WaitForDisconnecting(20000));
    EXPECT_TRUE(server.WaitForClientClosed());
    // The wait for the disconnect comes first, so this count is final and a late frame cannot slip
    // in after the check.
    ASSERT_EQ(refuser.Frames().size(), 1u);
    EXPECT_EQ(refuser.Frames()[0].command, 7);
    EXPECT_EQ(refuser.Resets(), 0);
}

struct BreakCase {
    const char* name;
    Bytes bytes;  // what the server sends before the break
    bool reset;   // RST after the bytes (else the bytes alone must end it)
    bool close;   // FIN after the bytes
};

class Breaks : public ::testing::TestWithParam<BreakCase> {};

// Every way the connection can end from the server's side or through hostile
// input: one OnReset per listener entry, the connection closed, no crash.
TEST_P(Breaks, EndWithOneResetPerEntry) {
    const BreakCase& c = GetParam();
    LobbyServer server;
    RecordingListener a, b;
    CNetConnection conn;
    PointAt(conn, server);
    conn.AddClientListener(&a);
    conn.AddClientListener(&b);
    conn.AddClientListener(&a);
    ASSERT_TRUE(conn.Connect());
    // Reset and Close act on the server's side of the connection, so the server must have accepted
    // it first.
    ASSERT_TRUE(server.WaitForClients(1));
    if (!c.bytes.empty()) {
        ASSERT_TRUE(server.Send(c.bytes));
    }
    if (c.reset) server.Reset();
    if (c.close) server.Close();
    ASSERT_TRUE(a.WaitForResets(2));
    ASSERT_TRUE(b.WaitForResets(1));
    // The waits above return once enough resets have come. Checking the exact counts after the
    // connection has ended also catches one too many.
    EXPECT_TRUE(conn.WaitForDisconnecting(20000));
    EXPECT_EQ(a.Resets(), 2);
    EXPECT_EQ(b.Resets(), 1);
    EXPECT_EQ(a.FrameCount(), 0u);
    // The break releases the hold by itself, although nobody called Disconnect, so the next
    // Connect opens a new connection.
    EXPECT_EQ(Peer::ConnectCount(conn), 0);
    // The connection can be opened again.
    ASSERT_TRUE(conn.Connect());
    EXPECT_TRUE(server.WaitForClients(2));
    conn.Disconnect();
}

// Builds a server header whose length can be a false one. The length is stored low byte first from
// offset 4, so 65537 becomes 01 00 01 00.
Bytes V100Header(std::uint32_t length) {
    return {0x00,
            0x01,
            0x05,
            0x00,
            static_cast<unsigned char>(length),
            static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 24)};
}
Bytes V110Header(std::uint32_t length) {
    // This header is 12 bytes long: four more bytes stand between the command and the length,
    // which therefore starts at offset 8.
    return {0x10,
            0x01,
            0x05,
            0x00,
            1,
            2,
            3,
            4,
            static_cast<unsigned char>(length),
            static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 24)};
}

// The oversized cases send a header alone, so the announced length must be enough to end the
// connection. 0xFFFFFFFE plus the 12 header bytes wraps to 10 in 32 bits, so a limit test on such
// a sum would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Server, Breaks,
    ::testing::Values(
        BreakCase{"Reset", {}, true, false}, BreakCase{"OrderlyClose", {}, false, true},
        BreakCase{"CloseMidHeader", {0x00, 0x01, 0x05}, false, true},
        BreakCase{"ResetMidPayload", Concat({V100Header(100), Bytes(40, 1)}), true, false},
        BreakCase{"OversizedV100", V100Header(65537), false, false},
        BreakCase{"OversizedV110", V110Header(65533), false, false},
        BreakCase{"WrappingV110", V110Header(0xFFFFFFFEu), false, false},
        BreakCase{"UnknownMarker", {0x7F, 0x7F, 0, 0, 0, 0, 0, 0}, false, false},
        BreakCase{"ClientMarkerFromServer", {0x01, 0x00, 0, 0, 0, 0, 0, 0}, false, false}),
    [](const ::testing::TestParamInfo<BreakCase>& p) { return p.param.name; });

TEST_F(OpenExchange, ApplicationDisconnectGivesNoReset) {
    ASSERT_TRUE(server.WaitForClients(1));
    conn.Disconnect();
    EXPECT_TRUE(conn.WaitForDisconnecting(20000));
    EXPECT_TRUE(server.WaitForClientClosed());
    EXPECT_EQ(listener.Resets(), 0);
}

TEST(Exchange, PartialSendsDeliverEveryByteOnceInQueueOrder) {
    // The server reads nothing until the socket has pushed back (a send
    // failed with WSAEWOULDBLOCK), then reads in small pieces.
    LobbyServer server(PausedReader(65536, 8192));
    CNetConnection conn;
    ASSERT_NO_FATAL_FAILURE(ConnectWithSmallSendBuffer(conn, server));

    const int kThreads = 6;
    const int kFrames = 300;
    const unsigned int kPayload = 1500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            std::vector<unsigned char> payload(kPayload);
            for (int i = 0; i < kFrames; ++i) {
                for (unsigned int k = 0; k < kPayload; ++k) {
                    // The byte follows from thread, frame and position alone, so the reader can
                    // compute it again: thread 2, frame 5, position 3 gives 62 + 5 + 3 = 70.
                    payload[k] =
                        static_cast<unsigned char>(static_cast<unsigned int>(t * 31 + i) + k);
                }
                payload[0] = static_cast<unsigned char>(t);
                // Frame numbers go up to 299, which needs two bytes: 299 is stored as 43 and 1.
                payload[1] = static_cast<unsigned char>(i);
                payload[2] = static_cast<unsigned char>(i >> 8);
                // While the server is paused a send can be refused, and the writer repeats the
                // same frame until it is accepted. The exact total below would reveal a refused
                // frame that was queued after all.
                while (!conn.SendCommand_V100(0x30, kPayload, payload.data())) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    // Natively the paused reader makes the socket push back within moments;
    // Wine's sockets may buffer more, which only makes the case easier.
    WaitUntil([&] { return conn.GetLastError() == zf::plat::kWsaWouldBlock; }, 5000);
    // Reading must resume before the joins, since a writer whose frames are being refused can
    // finish only once the queue drains.
    server.Resume();
    for (auto& w : writers) w.join();
    const std::size_t total = static_cast<std::size_t>(kThreads * kFrames) * (8 + kPayload);
    ASSERT_TRUE(server.WaitForBytes(total, 0, 60000));
    Bytes got = server.Received();
    ASSERT_EQ(got.size(), total);
    std::vector<int> next(kThreads, 0);
    // The frames have one size, 1508 bytes, so fixed steps find their starts. A lost or doubled
    // byte would put the later steps out of place.
    for (std::size_t off = 0; off < got.size(); off += 8 + kPayload) {
        ASSERT_EQ(got[off], 0x01);
        ASSERT_EQ(got[off + 2], 0x30);
        const unsigned char* p = &got[off + 8];
        const int t = p[0];
        const int i = p[1] | (p[2] << 8);
        // The thread number comes from received data, so it is checked before it is used as an
        // index.
        ASSERT_LT(t, kThreads);
        // Frames of different threads may mix freely, so each thread has its own counter of the
        // frame expected next.
        ASSERT_EQ(i, next[static_cast<std::size_t>(t)]++) << "frames of one thread stay in order";
        for (unsigned int k = 3; k < kPayload; ++k) {
            ASSERT_EQ(p[k], static_cast<unsigned char>(static_cast<unsigned int>(t * 31 + i) + k));
        }
    }
    conn.Disconnect();
}

TEST(Exchange, AFrameCutByDisconnectIsNotFinishedOnTheNextConnection) {
    // The server reads nothing at first, so a large frame goes out only in
    // part before the application closes the connection.
    LobbyServer server(PausedReader(65536));
    CNetConnection conn;
    ASSERT_NO_FATAL_FAILURE(ConnectWithSmallSendBuffer(conn, server));
    Bytes big(900000, 0x5A);
    ASSERT_TRUE(conn.SendCommand_V100(0x30, static_cast<unsigned int>(big.size()), big.data()));
    // The would-block error is the sign that the socket is full while part of the frame still
    // waits. If it does not come, there is no cut frame to test.
    if (!WaitUntil([&] { return conn.GetLastError() == zf::plat::kWsaWouldBlock; })) {
        GTEST_SKIP() << "the socket took the whole frame; nothing was cut";
    }
    conn.Disconnect();
    ASSERT_TRUE(conn.WaitForDisconnecting(20000));
    // Whole frames stay queued for the next Connect, but the tail of a cut one would be read there
    // as a header.
    EXPECT_EQ(Peer::QueuedBytes(conn), 0u) << "the rest of the cut frame is dropped";

    ASSERT_TRUE(conn.SendCommand_V100(17, 0, nullptr));
    server.Resume();
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.WaitForBytes(8, 1));
    // The new connection must begin with this header; a leftover 0x5A from the large frame would
    // stand in front of it.
    EXPECT_EQ(server.Received(1), (Bytes{0x01, 0x00, 0x11, 0x00, 0, 0, 0, 0}));
    conn.Disconnect();
}

}  // namespace
