// Lifecycle under threads: copies, callbacks that outlive Disconnect, calls
// made from inside callbacks, the traffic log and the debug lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/back_pressure.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/point_at.h"
#include "support/recording_listener.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"
#include "zeffram/zeffram.h"

namespace {

using zf::test::Bytes;
using zf::test::ConnectWithSmallSendBuffer;
using zf::test::LobbyServer;
using zf::test::PausedReader;
using zf::test::ServerV100;
using zf::test::WaitUntil;
typedef CNetConnectionTestPeer Peer;

using zf::test::PointAt;

TEST(Copies, ShareTheConnectionAndEachReleasesOnce) {
    LobbyServer server;
    RecordingListener listener, other;
    auto original = std::make_unique<CNetConnection>();
    PointAt(*original, server);
    original->AddClientListener(&listener);
    ASSERT_TRUE(original->Connect());

    auto copy = std::make_unique<CNetConnection>(*original);
    copy->AddClientListener(&other);
    // The copy's queue is the original's: its frame goes out on the open socket.
    ASSERT_TRUE(copy->SendCommand_V100(3, 0, nullptr));
    ASSERT_TRUE(server.WaitForBytes(8));
    ASSERT_TRUE(server.Send(ServerV100(9, {1})));
    ASSERT_TRUE(listener.WaitForFrames(1));
    EXPECT_EQ(other.FrameCount(), 0u) << "the copy's listener list is its own";

    // Destroying the copy closes the connection they denote; the original
    // stays usable and can reopen it.
    copy.reset();
    EXPECT_TRUE(server.WaitForClientClosed());
    ASSERT_TRUE(original->Connect());
    ASSERT_TRUE(server.WaitForClients(2));
    original->Disconnect();

    // The other order: the original dies first while open.
    CNetConnection* raw = new CNetConnection();
    PointAt(*raw, server);
    ASSERT_TRUE(raw->Connect());
    CNetConnection survivor(*raw);
    delete raw;
    ASSERT_TRUE(server.WaitForClientClosed(2));
    ASSERT_TRUE(survivor.SendCommand_V100(4, 0, nullptr));
    EXPECT_EQ(Peer::QueuedBytes(survivor), 8u);
}

TEST(Copies, AssignmentReleasesTheTargetsOwnConnection) {
    LobbyServer server;
    CNetConnection a, b;
    PointAt(a, server);
    PointAt(b, server);
    ASSERT_TRUE(a.Connect());
    ASSERT_TRUE(b.Connect());
    ASSERT_TRUE(server.WaitForClients(2));
    b.StartHeartBeat(1000);
    b = a;  // b's own socket and heartbeat are released, nothing is lost
    EXPECT_TRUE(server.WaitForClientClosed(1));
    ASSERT_TRUE(b.SendCommand_V100(3, 0, nullptr));
    ASSERT_TRUE(WaitUntil([&] {
        const Bytes r = server.Received(0);
        return r.size() >= 8 && r.back() == 0 && r[r.size() - 8] == 0x01;
    }));
    CNetConnection& same = b;
    b = same;  // self-assignment changes nothing
    a.Disconnect();
    EXPECT_TRUE(server.WaitForClientClosed(0));
}

TEST(Callbacks, DisconnectDoesNotWaitForeverForALingeringCallback) {
    LobbyServer server;
    std::atomic<bool> release{false};
    std::atomic<bool> inside{false};
    RecordingListener slow;
    slow.onCommand = [&](CNetConnection*, const ReceivedFrame&) {
        inside = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    };
    auto conn = std::make_unique<CNetConnection>();
    PointAt(*conn, server);
    conn->AddClientListener(&slow);
    ASSERT_TRUE(conn->Connect());
    ASSERT_TRUE(server.Send(ServerV100(1, {})));
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));

    conn->Disconnect();  // gives up waiting after about 500 ms
    EXPECT_FALSE(conn->WaitForDisconnecting(0));

    // Destruction waits for the callback instead of pulling the object away.
    std::thread destroyer([&] { conn.reset(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
    destroyer.join();
    EXPECT_EQ(conn, nullptr);
    // The daemon thread, the socket's only closer, closed it once the
    // callback had returned.
    EXPECT_TRUE(server.WaitForClientClosed());
}

TEST(Callbacks, DisconnectAndConnectFromInsideACallback) {
    LobbyServer server;
    std::atomic<int> connectResult{-1};
    RecordingListener listener;
    listener.onCommand = [&](CNetConnection* c, const ReceivedFrame& f) {
        if (f.command == 1) {
            c->Disconnect();
            // Reopening from the daemon thread would make it wait for itself.
            connectResult = c->Connect() ? 1 : 0;
        }
        return true;
    };
    CNetConnection conn;
    PointAt(conn, server);
    conn.AddClientListener(&listener);
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.Send(ServerV100(1, {})));
    ASSERT_TRUE(WaitUntil([&] { return connectResult.load() >= 0; }));
    EXPECT_EQ(connectResult.load(), 0);
    EXPECT_TRUE(conn.WaitForDisconnecting(20000));
    EXPECT_TRUE(server.WaitForClientClosed());
    EXPECT_EQ(listener.Resets(), 0);
    EXPECT_EQ(Peer::ConnectCount(conn), 0);
    // From an application thread it opens again.
    ASSERT_TRUE(conn.Connect());
    EXPECT_TRUE(server.WaitForClients(2));
    conn.Disconnect();
}

TEST(Callbacks, ListenerChangesFromOtherThreadsDuringDispatch) {
    LobbyServer server;
    CNetConnection conn;
    PointAt(conn, server);
    RecordingListener steady;
    conn.AddClientListener(&steady);
    ASSERT_TRUE(conn.Connect());
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        RecordingListener transient[4];
        while (!stop) {
            for (auto& l : transient) conn.AddClientListener(&l);
            for (auto& l : transient) conn.RemoveClientListener(&l);
        }
    });
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(server.Send(ServerV100(static_cast<std::uint16_t>(i), {1})));
    ASSERT_TRUE(steady.WaitForFrames(50));
    stop = true;
    churn.join();
    conn.Disconnect();
}

std::string Narrow(const zwchar* text) {
    std::string s;
    for (; *text; ++text) s.push_back(static_cast<char>(*text));
    return s;
}

struct LineSink {
    std::mutex lock;
    std::vector<std::string> lines;
    static void Receive(const zwchar* line, void* self) {
        LineSink* sink = static_cast<LineSink*>(self);
        std::lock_guard<std::mutex> guard(sink->lock);
        sink->lines.push_back(Narrow(line));
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
};

// The reason behind OnReset, for each way a server can end the connection,
// and cleared again by the next Connect.
TEST(Observability, ResetReasonTellsHowTheServerEndedTheConnection) {
    struct Case {
        const char* what;
        std::function<void(LobbyServer&, std::size_t)> end;
        CNetConnection::ResetReason reason;
    };
    const Case cases[] = {
        {"orderly close", [](LobbyServer& s, std::size_t c) { s.Close(c); },
         CNetConnection::kResetPeerClosed},
        {"reset", [](LobbyServer& s, std::size_t c) { s.Reset(c); },
         CNetConnection::kResetSocketError},
        {"bytes that begin no frame",
         [](LobbyServer& s, std::size_t c) {
             s.Send({'H', 'T', 'T', 'P', '/', '1'}, c);
         },
         CNetConnection::kResetMalformedFrame},
    };
    LobbyServer server;
    RecordingListener listener;
    CNetConnection connection;
    PointAt(connection, server);
    connection.AddClientListener(&listener);
    int resets = 0;
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_TRUE(connection.Connect());
        EXPECT_EQ(connection.GetResetReason(), CNetConnection::kResetNone);
        ASSERT_TRUE(server.WaitForClients(i + 1));
        cases[i].end(server, i);
        ASSERT_TRUE(listener.WaitForResets(++resets));
        const CNetConnection::ResetReason reason = connection.GetResetReason();
        // Wine's socket stack sends a FIN ahead of the reset.
        const bool finFirst = cases[i].reason == CNetConnection::kResetSocketError &&
                              reason == CNetConnection::kResetPeerClosed;
        if (!finFirst) {
            EXPECT_EQ(reason, cases[i].reason);
        }
        connection.Disconnect();
    }
}

TEST(Observability, DebugLinesAndTrafficLogHoldWhatWasSent) {
    // A folder of this run's own: test runs of other builds may be going on
    // at the same time.
    zf::test::ScratchDir dir;
    const std::string path = dir.File("traffic.log");
    ASSERT_TRUE(InitZeffram(path.c_str()));
    LineSink sink;
    SetZefframDebugReceiver(&LineSink::Receive, &sink);

    // The server reads nothing until a send has been pushed back, so that
    // the log must leave out what the socket did not take.
    LobbyServer server(PausedReader(65536, 8192));
    RecordingListener listener;
    CNetConnection conn;
    conn.AddClientListener(&listener);
    Bytes payload(250000);  // four of them are far more than both socket buffers hold
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i * 7);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(
            conn.SendCommand_V100(0x15, static_cast<unsigned int>(payload.size()), payload.data()));
    }
    ASSERT_NO_FATAL_FAILURE(ConnectWithSmallSendBuffer(conn, server));
    EXPECT_TRUE(WaitUntil([&] { return conn.GetLastError() == zf::plat::kWsaWouldBlock; }))
        << "some chunks went out in part";
    server.Resume();
    const std::size_t total = 4 * (8 + payload.size());
    ASSERT_TRUE(server.WaitForBytes(total, 0, 60000));
    ASSERT_TRUE(server.Send(ServerV100(0x21, {1, 2, 3})));
    ASSERT_TRUE(listener.WaitForFrames(1));
    conn.Disconnect();
    SetZefframDebugReceiver(nullptr, nullptr);
    UninitZeffram();

    std::ifstream in(path, std::ios::binary);
    Bytes logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(logged, server.Received()) << "the log holds exactly the accepted bytes";

    const std::regex send(
        "send cmd is 15,TRID = [0-9]+,Time = [0-9]+:[0-9]+:[0-9]+:[0-9]+,Tick = -?[0-9]+\n");
    const std::regex rev(
        "Rev cmd is 21,TRID = [0-9]+,Time = [0-9]+:[0-9]+:[0-9]+:[0-9]+,Tick = -?[0-9]+\n");
    int sends = 0, revs = 0;
    for (const std::string& line : sink.Lines()) {
        if (std::regex_match(line, send)) ++sends;
        if (std::regex_match(line, rev)) ++revs;
    }
    EXPECT_GE(sends, 1);
    EXPECT_EQ(revs, 1);
}

}  // namespace
