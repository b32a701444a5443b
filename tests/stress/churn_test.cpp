// Churn: hundreds of open/close cycles of one connection while a writer
// thread keeps frames in flight, with the server, the listeners and the
// application each ending connections in their own ways; connections
// destroyed while a callback runs; Disconnect from inside callbacks; the
// heartbeat started and stopped while the connection opens and closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "frame_accounting.h"
#include "platform/platform.h"
#include "support/client_frames.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/point_at.h"
#include "support/test_os.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::ClientFrame;
using zf::test::ClientFrameReader;
using zf::test::ExpectedFrame;
using zf::test::FrameAccounting;
using zf::test::LobbyServer;
using zf::test::ServerV100;
using zf::test::WaitUntil;
typedef CNetConnectionTestPeer Peer;

const unsigned short kFloodCommand = 0x61;
const unsigned short kFloodCommandV110 = 0x6161;

using zf::test::PointAt;

// Frame i of the flood: its kind, and a payload that begins with i.
Bytes FloodPayload(std::uint32_t i, bool* v110) {
    std::mt19937 random(i);
    *v110 = random() % 3 == 0;
    Bytes p(4 + random() % 2000);
    for (unsigned char& b : p) b = static_cast<unsigned char>(random());
    for (unsigned k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(i >> (8 * k));
    return p;
}

// Queues frames on a connection from its own thread until stopped, pausing
// briefly after a refusal; remembers which went in.
class FloodWriter {
  public:
    explicit FloodWriter(CNetConnection& c) : m_thread([this, &c] { Run(c); }) {}
    ~FloodWriter() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // After Stop: the frames that went in, in queue order.
    std::vector<ExpectedFrame> AcceptedFrames() const {
        std::vector<ExpectedFrame> frames;
        for (std::uint32_t i = 0; i < m_accepted.size(); ++i) {
            if (!m_accepted[i]) continue;
            bool v110;
            Bytes p = FloodPayload(i, &v110);
            frames.push_back(ExpectedFrame{v110, v110 ? kFloodCommandV110 : kFloodCommand, p});
        }
        return frames;
    }

  private:
    void Run(CNetConnection& c) {
        for (std::uint32_t i = 0; !m_stop; ++i) {
            bool v110;
            Bytes p = FloodPayload(i, &v110);
            const unsigned int n = static_cast<unsigned int>(p.size());
            const bool ok = v110 ? c.SendCommand_V110(kFloodCommandV110, n, p.data())
                                 : c.SendCommand_V100(kFloodCommand, n, p.data());
            m_accepted.push_back(ok);
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> m_stop{false};
    std::vector<bool> m_accepted;
    std::thread m_thread;
};

// What each of the server's `clients` clients received, in accept order,
// once every one of them but the last has closed and the last has `last`
// bytes.
std::vector<Bytes> Streams(LobbyServer& server, std::size_t clients, std::size_t last) {
    std::vector<Bytes> streams;
    EXPECT_TRUE(server.WaitForClients(clients));
    for (std::size_t i = 0; i + 1 < clients; ++i) {
        EXPECT_TRUE(server.WaitForClientClosed(i)) << "client " << i;
        streams.push_back(server.Received(i));
    }
    EXPECT_TRUE(server.WaitForBytes(last, clients - 1, 60000));
    streams.push_back(server.Received(clients - 1));
    EXPECT_EQ(streams.back().size(), last);
    return streams;
}

// The application opens and closes in six ways while frames keep coming,
// among them a copy that closes the connection when it goes and a server
// address where nothing listens: every accepted frame reaches the server
// once, whole and in order, across all the connections, but for those that a
// close cut short.
TEST(Churn, OpenCloseCyclesWithFramesInFlightLoseNothing) {
    const int kCycles = 300;
    LobbyServer server;
    std::uint16_t deadPort = 0;
    const zf::plat::Socket refusing = zf::test::RefusingPort(&deadPort);
    ASSERT_NE(refusing, zf::plat::kInvalidSocket);
    CNetConnection conn;
    PointAt(conn, server);
    FloodWriter writer(conn);
    std::size_t opened = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const std::size_t client = server.ClientCount();
        switch (cycle % 6) {
            case 0:  // at once
                ASSERT_TRUE(conn.Connect());
                conn.Disconnect();
                break;
            case 1:  // once the server has the connection
                ASSERT_TRUE(conn.Connect());
                ASSERT_TRUE(server.WaitForClients(client + 1));
                conn.Disconnect();
                break;
            case 2: {  // two holders on two threads
                std::thread other([&] { EXPECT_TRUE(conn.Connect()); });
                ASSERT_TRUE(conn.Connect());
                other.join();
                std::thread release([&] { conn.Disconnect(); });
                conn.Disconnect();
                release.join();
                break;
            }
            case 3: {  // closed from another thread
                ASSERT_TRUE(conn.Connect());
                std::thread closer([&] { conn.Disconnect(); });
                closer.join();
                break;
            }
            case 4: {  // a copy, destroyed on another thread, closes it
                ASSERT_TRUE(conn.Connect());
                auto copy = std::make_unique<CNetConnection>(conn);
                std::thread destroyer([&] { copy.reset(); });
                destroyer.join();
                break;
            }
            default:  // nothing listens there
                conn.SetServer(LobbyServer::Host(), deadPort, false);
                ASSERT_FALSE(conn.Connect());
                EXPECT_EQ(conn.GetLastError(), zf::plat::kWsaConnRefused);
                PointAt(conn, server);
                break;
        }
        if (cycle % 6 != 5) ++opened;
        ASSERT_TRUE(conn.WaitForDisconnecting(20000));
        ASSERT_EQ(Peer::ConnectCount(conn), 0);
    }
    writer.Stop();
    // What is still queued is whole frames; one more connection takes it.
    const std::size_t queued = Peer::QueuedBytes(conn);
    ASSERT_TRUE(conn.Connect());
    FrameAccounting accounting(writer.AcceptedFrames());
    for (const Bytes& stream : Streams(server, opened + 1, queued)) accounting.Connection(stream);
    accounting.ExpectAllAccountedFor();
    EXPECT_LE(accounting.Cut(), opened);
    RecordProperty("cycles", kCycles);
    RecordProperty("frames_whole", static_cast<int>(accounting.Whole()));
    RecordProperty("frames_cut_by_a_close", static_cast<int>(accounting.Cut()));
    conn.Disconnect();
    zf::plat::SocketClose(refusing);
}

class Refuser : public IClientListener {
  public:
    bool OnCommand(CNetConnection*, unsigned short, unsigned short command, unsigned int,
                   unsigned char*) override {
        return command != kRefuse;
    }
    void OnReset(CNetConnection*) override { ++resets; }
    static const unsigned short kRefuse = 0x77;
    std::atomic<int> resets{0};
};

// The server, the listeners and the application end the connections: a
// refused frame, a reset in the middle of a frame, an orderly close, and a
// reset at the moment the application disconnects, each with frames in
// flight both ways. Every cycle ends, and only the server's breaks are
// reported (the simultaneous one at most once).
TEST(Churn, ServerListenerAndApplicationEndingsWithFramesInFlight) {
    const int kCycles = 240;
    LobbyServer server;
    Refuser listener;
    CNetConnection conn;
    PointAt(conn, server);
    conn.AddClientListener(&listener);
    FloodWriter writer(conn);
    int breaks = 0;    // reported for certain
    int possible = 0;  // reported or not, depending on who is first
    const Bytes half = [] {
        Bytes b = ServerV100(0x30, Bytes(200, 0x3C));
        b.resize(100);
        return b;
    }();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const std::size_t client = server.ClientCount();
        ASSERT_TRUE(conn.Connect());
        ASSERT_TRUE(server.WaitForClients(client + 1));
        ASSERT_TRUE(server.Send(ServerV100(0x31, {1, 2, 3}), client));
        switch (cycle % 4) {
            case 0:
                ASSERT_TRUE(server.Send(ServerV100(Refuser::kRefuse, {}), client));
                break;
            case 1:
                ASSERT_TRUE(server.Send(half, client));
                server.Reset(client);
                ++breaks;
                break;
            case 2:
                server.Close(client);
                ++breaks;
                break;
            default: {
                std::thread resetter([&] { server.Reset(client); });
                conn.Disconnect();
                resetter.join();
                ++possible;
                break;
            }
        }
        ASSERT_TRUE(conn.WaitForDisconnecting(20000)) << "cycle " << cycle;
        ASSERT_TRUE(WaitUntil([&] { return listener.resets >= breaks; })) << "cycle " << cycle;
        ASSERT_EQ(Peer::ConnectCount(conn), 0);
    }
    writer.Stop();
    EXPECT_GE(listener.resets, breaks);
    EXPECT_LE(listener.resets, breaks + possible);
    RecordProperty("cycles", kCycles);
}

// Runs work(server, cycles) on kWorkers threads at once, each with a server
// of its own, so that the waits for the daemon's idle pace overlap.
const int kWorkers = 8;
template <typename Work>
void InParallel(int cycles, Work work) {
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            LobbyServer server;
            work(server, static_cast<std::size_t>(cycles / kWorkers));
        });
    }
    for (auto& t : workers) t.join();
}

// A connection destroyed from the application while its daemon thread is
// inside a callback that is still using it, and its heartbeat is running:
// the destructor ends both and nothing touches freed memory.
TEST(Churn, DestroyedWhileACallbackRuns) {
    const int kCycles = 200;
    struct Busy : IClientListener {
        std::atomic<bool> entered{false};
        std::atomic<bool> destroying{false};
        bool OnCommand(CNetConnection* c, unsigned short, unsigned short, unsigned int,
                       unsigned char*) override {
            entered = true;
            WaitUntil([&] { return destroying.load(); });
            for (int i = 0; i < 200; ++i) c->SendCommand_V100(5, 0, nullptr);
            return true;
        }
    };
    InParallel(kCycles, [](LobbyServer& server, std::size_t cycles) {
        for (std::size_t client = 0; client < cycles; ++client) {
            Busy listener;
            auto conn = std::make_unique<CNetConnection>();
            PointAt(*conn, server);
            conn->AddClientListener(&listener);
            ASSERT_TRUE(conn->StartHeartBeat(1));
            ASSERT_TRUE(conn->Connect());
            ASSERT_TRUE(server.Send(ServerV100(0x40, {7}), client));
            ASSERT_TRUE(WaitUntil([&] { return listener.entered.load(); }));
            listener.destroying = true;
            conn.reset();
            ASSERT_TRUE(server.WaitForClientClosed(client));
        }
    });
    RecordProperty("cycles", kCycles);
}

// Disconnect from inside a callback, then the application opens again at
// once, many times over.
TEST(Churn, DisconnectFromInsideCallbacks) {
    const int kCycles = 400;
    struct Closer : IClientListener {
        std::atomic<int> calls{0};
        std::atomic<int> resets{0};
        bool OnCommand(CNetConnection* c, unsigned short, unsigned short, unsigned int,
                       unsigned char*) override {
            c->Disconnect();
            ++calls;
            return true;
        }
        void OnReset(CNetConnection*) override { ++resets; }
    } listener;
    InParallel(kCycles, [&](LobbyServer& server, std::size_t cycles) {
        CNetConnection conn;
        PointAt(conn, server);
        conn.AddClientListener(&listener);
        for (std::size_t client = 0; client < cycles; ++client) {
            ASSERT_TRUE(conn.Connect()) << "cycle " << client;
            ASSERT_TRUE(server.Send(ServerV100(0x41, {}), client));
            ASSERT_TRUE(server.WaitForClientClosed(client));
            ASSERT_TRUE(conn.WaitForDisconnecting(20000));
            ASSERT_EQ(Peer::ConnectCount(conn), 0);
        }
    });
    EXPECT_EQ(listener.calls, kCycles);
    EXPECT_EQ(listener.resets, 0);
}

// The heartbeat started and stopped over and over on one thread while
// another opens and closes the connection: only whole heartbeat frames
// arrive, their ticks never go back, and none is lost.
TEST(Churn, HeartbeatStartStopWhileOpeningAndClosing) {
    const int kRestarts = 300;
    LobbyServer server;
    CNetConnection conn;
    PointAt(conn, server);
    std::atomic<bool> done{false};
    std::size_t opened = 0;
    std::thread opener([&] {
        while (!done) {
            EXPECT_TRUE(conn.Connect());
            ++opened;
            conn.Disconnect();
        }
    });
    for (int i = 0; i < kRestarts; ++i) {
        ASSERT_TRUE(conn.StartHeartBeat(static_cast<unsigned int>(1 + i % 3)));
        if (i % 2 == 0) conn.EndHeartBeat();
    }
    conn.EndHeartBeat();
    done = true;
    opener.join();
    ASSERT_TRUE(conn.WaitForDisconnecting(20000));

    // Whatever is still queued (whole frames) goes out on one more connection.
    for (std::size_t i = 0; i < opened; ++i) ASSERT_TRUE(server.WaitForClientClosed(i));
    const std::size_t queued = Peer::QueuedBytes(conn);
    ASSERT_TRUE(conn.Connect());
    const std::vector<Bytes> streams = Streams(server, opened + 1, queued);
    conn.Disconnect();

    // Whole heartbeat frames, ticks that never go back; a connection's stream
    // may end in the beginning of one that its close cut short.
    std::size_t beats = 0, cut = 0;
    std::uint32_t lastTick = 0;
    for (const Bytes& stream : streams) {
        ClientFrameReader reader;
        reader.Feed(stream.data(), stream.size());
        ClientFrame f;
        while (reader.Next(f)) {
            ASSERT_FALSE(f.v110);
            ASSERT_EQ(f.command, 4);
            ASSERT_EQ(f.payload.size(), 4u);
            std::uint32_t tick = 0;
            for (unsigned k = 0; k < 4; ++k)
                tick |= static_cast<std::uint32_t>(f.payload[k]) << (8 * k);
            if (beats > 0) {
                EXPECT_GE(static_cast<std::int32_t>(tick - lastTick), 0);
            }
            lastTick = tick;
            ++beats;
        }
        EXPECT_FALSE(reader.Malformed());
        EXPECT_LT(reader.Pending(), 12u);
        if (reader.Pending() > 0) ++cut;
    }
    EXPECT_EQ(streams.back().size() % 12, 0u);
    EXPECT_GE(beats + cut, static_cast<std::size_t>(kRestarts)) << "each start queues one at once";
    RecordProperty("heartbeats", static_cast<int>(beats));
}

}  // namespace
