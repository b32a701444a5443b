// The daemon's idle wait: a connection with nothing to do waits on its socket
// and its wake-up signal without a time limit, so every append path must wake
// it, and closing must end it. Waits here are for conditions with generous
// deadlines; a path that forgot the wake-up leaves its frame in the queue and
// fails the test at the deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/client_frames.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/pacing.h"
#include "support/recording_listener.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"
#include "zeffram/net_package.h"

namespace {

using zf::test::Bytes;
using zf::test::ClientFrame;
using zf::test::ClientFrameReader;
using zf::test::LobbyServer;
using zf::test::ScratchDir;
using zf::test::WaitUntil;
using zf::test::Wide;
typedef CNetConnectionTestPeer Peer;

// The commands of the frames the server has received so far.
std::vector<unsigned short> CommandsReceived(LobbyServer& server) {
    const Bytes stream = server.Received();
    ClientFrameReader reader;
    reader.Feed(stream.data(), stream.size());
    std::vector<unsigned short> commands;
    ClientFrame f;
    while (reader.Next(f)) commands.push_back(f.command);
    return commands;
}

struct OpenConnection {
    LobbyServer server;
    CNetConnection conn;
    bool Open() {
        zf::test::ApplyTestPacing(conn);
        conn.SetServer(LobbyServer::Host(), server.Port(), false);
        return conn.Connect() && server.WaitForClients(1);
    }
};

struct AppendPath {
    const char* name;
    unsigned short command;  // of the frame it queues
    std::function<bool(CNetConnection&)> append;
};

// Every way a frame enters the send queue.
std::vector<AppendPath> AppendPaths() {
    static unsigned char small[16] = {1, 2, 3};
    static unsigned char large[3000] = {4, 5, 6};
    return {
        {"SendCommand_V100, small payload", 0x31,
         [](CNetConnection& c) { return c.SendCommand_V100(0x31, sizeof small, small); }},
        {"SendCommand_V100, large payload", 0x32,
         [](CNetConnection& c) { return c.SendCommand_V100(0x32, sizeof large, large); }},
        {"SendCommand_V110", 0x3300,
         [](CNetConnection& c) { return c.SendCommand_V110(0x3300, sizeof small, small); }},
        {"SendCommand", 0x34, [](CNetConnection& c) { return c.SendCommand(0x34, 0, nullptr); }},
        {"SendNetPackage, V100", 0x35,
         [](CNetConnection& c) {
             CNetPackage p;
             if (!p.Create(0x0100, 0x35, 64, nullptr)) return false;
             p << 7;
             return c.SendNetPackage(p);
         }},
        {"SendNetPackage, V110", 0x3600,
         [](CNetConnection& c) {
             CNetPackage p;
             if (!p.Create(0x0110, 0x3600, 64, nullptr)) return false;
             p << 8;
             return c.SendNetPackage(p);
         }},
        {"request with fixed fields (LeavSeat)", 0,
         [](CNetConnection& c) { return c.LeavSeat(1, 2, 3); }},
        {"request with text (SendChatMsg)", 0,
         [](CNetConnection& c) { return c.SendChatMsg(1, 2, Wide("hello").c_str(), 0, 0); }},
        {"SendHeartBeat", 4, [](CNetConnection& c) { return c.SendHeartBeat(9); }},
        {"heartbeat thread", 4, [](CNetConnection& c) { return c.StartHeartBeat(3600000); }},
    };
}

TEST(WakeUp, EveryAppendPathWakesAnIdleDaemon) {
    for (const AppendPath& path : AppendPaths()) {
        SCOPED_TRACE(path.name);
        OpenConnection o;
        ASSERT_TRUE(o.Open());
        // Twice, each time into a daemon that has gone idle again, so that
        // the wake-up is taken and given anew.
        for (std::size_t round = 1; round <= 2; ++round) {
            ASSERT_TRUE(WaitUntil([&] { return Peer::DaemonIdle(o.conn); }));
            ASSERT_TRUE(path.append(o.conn));
            ASSERT_TRUE(WaitUntil([&] { return CommandsReceived(o.server).size() >= round; }))
                << "round " << round << ": the frame stayed in the queue";
            o.conn.EndHeartBeat();
        }
        if (path.command != 0) {
            for (unsigned short command : CommandsReceived(o.server)) {
                EXPECT_EQ(command, path.command);
            }
        }
        o.conn.Disconnect();
    }
}

// Ways of closing a connection whose daemon waits with nothing to do.
struct Closing {
    const char* name;
    std::function<void(std::unique_ptr<CNetConnection>&)> close;
};

TEST(WakeUp, ClosingEndsAnIdleDaemon) {
    const Closing closings[] = {
        {"Disconnect", [](std::unique_ptr<CNetConnection>& c) { c->Disconnect(); }},
        {"destructor", [](std::unique_ptr<CNetConnection>& c) { c.reset(); }},
        {"assignment of another connection",
         [](std::unique_ptr<CNetConnection>& c) { *c = CNetConnection(); }},
        {"EndHeartBeat, then Disconnect",
         [](std::unique_ptr<CNetConnection>& c) {
             c->EndHeartBeat();
             c->Disconnect();
         }},
    };
    for (const Closing& closing : closings) {
        SCOPED_TRACE(closing.name);
        LobbyServer server;
        std::unique_ptr<CNetConnection> conn(new CNetConnection);
        zf::test::ApplyTestPacing(*conn);
        conn->SetServer(LobbyServer::Host(), server.Port(), false);
        ASSERT_TRUE(conn->Connect());
        ASSERT_TRUE(conn->StartHeartBeat(3600000));
        ASSERT_TRUE(server.WaitForBytes(12));
        ASSERT_TRUE(WaitUntil([&] { return Peer::DaemonIdle(*conn); }));

        // The closing call runs on a thread of its own, so that a daemon
        // that never wakes fails the test instead of hanging it.
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            closing.close(conn);
            closed = true;
        });
        const bool ended = WaitUntil([&] { return closed.load(); });
        if (!ended) closer.detach();
        ASSERT_TRUE(ended) << "the closing call did not return";
        closer.join();
        if (conn) {
            EXPECT_TRUE(conn->WaitForDisconnecting(zf::test::kDeadlineMs)) << "daemon ended";
        }
        EXPECT_TRUE(server.WaitForClientClosed());
    }
}

// The heartbeat thread appending every millisecond (so that the daemon goes
// idle and is woken between its frames), Flush from another thread: the
// server gets whole heartbeat frames only, their ticks never going back.
TEST(WakeUp, HeartbeatAndFlushInterleaveWithAWakingDaemon) {
    OpenConnection o;
    ASSERT_TRUE(o.Open());
    ASSERT_TRUE(o.conn.StartHeartBeat(1));
    std::atomic<bool> flushing{true};
    std::thread flusher([&] {
        while (flushing) {
            o.conn.Flush();
            std::this_thread::yield();
        }
    });
    const std::size_t kFrames = 150;
    const bool arrived = o.server.WaitForBytes(kFrames * 12);
    flushing = false;
    flusher.join();
    o.conn.EndHeartBeat();
    ASSERT_TRUE(arrived);
    // Whatever the heartbeat queued before it ended arrives too.
    ASSERT_TRUE(WaitUntil([&] { return Peer::QueuedBytes(o.conn) == 0; }));
    o.conn.Disconnect();

    const Bytes stream = o.server.Received();
    ClientFrameReader reader;
    reader.Feed(stream.data(), stream.size());
    ClientFrame f;
    std::size_t frames = 0;
    unsigned int lastTick = 0;
    while (reader.Next(f)) {
        ASSERT_FALSE(f.v110);
        ASSERT_EQ(f.command, 4);
        ASSERT_EQ(f.payload.size(), 4u);
        const unsigned int tick = static_cast<unsigned int>(
            f.payload[0] | f.payload[1] << 8 | f.payload[2] << 16 | f.payload[3] << 24);
        if (frames > 0) {
            EXPECT_LT(tick - lastTick, 0x80000000u) << "frame " << frames << ": ticks in order";
        }
        lastTick = tick;
        ++frames;
    }
    EXPECT_FALSE(reader.Malformed());
    EXPECT_EQ(reader.Pending(), 0u) << "whole frames only";
    EXPECT_GE(frames, kFrames);
}

// The value of a "Name:%d" line of the queue report.
long ReportValue(const std::string& report, const std::string& name) {
    const std::size_t at = report.find(name + ":");
    return at == std::string::npos ? -1 : std::stol(report.substr(at + name.size() + 1));
}

// Eight threads append frames of random sizes in rounds; after each round the
// test waits until the server has everything, so that the daemon drains the
// queue, gives its pages back and goes idle, and the next round must wake it.
// Within a round the daemon wakes and sleeps while the appends race it. More
// than the queue's 1 MiB storage goes through, so the pages go back at many
// positions, across the end of the storage too. Every frame arrives once,
// whole, each thread's in its order; the queue's positions are where the
// bytes put them.
TEST(WakeUp, ThreadsAppendingInRoundsLoseNothingWhileTheDaemonSleepsAndWakes) {
    OpenConnection o;
    // Pages go back at every idle, not only after seconds of it.
    Peer::SetGiveBackAfterIdle(o.conn, 0);
    ASSERT_TRUE(o.Open());
    const unsigned kThreads = 8;
    const unsigned kRounds = 60;
    std::vector<unsigned> sent(kThreads, 0);
    std::size_t total = 0;
    for (unsigned round = 0; round < kRounds; ++round) {
        std::atomic<std::size_t> bytes{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(round * 131 + t);
                const unsigned frames = 1 + static_cast<unsigned>(random() % 3);
                for (unsigned k = 0; k < frames; ++k) {
                    Bytes payload(4 + random() % (random() % 4 == 0 ? 20000 : 300));
                    for (unsigned char& b : payload) b = static_cast<unsigned char>(random());
                    const unsigned i = sent[t]++;
                    for (unsigned b = 0; b < 4; ++b)
                        payload[b] = static_cast<unsigned char>(i >> (8 * b));
                    const unsigned int n = static_cast<unsigned int>(payload.size());
                    ASSERT_TRUE(o.conn.SendCommand_V100(static_cast<unsigned short>(0x40 + t), n,
                                                        payload.data()));
                    bytes += 8 + payload.size();
                    if (random() % 2 == 0) std::this_thread::yield();
                }
            });
        }
        for (std::thread& t : threads) t.join();
        total += bytes;
        ASSERT_TRUE(o.server.WaitForBytes(total)) << "round " << round << ": frames stayed queued";
    }
    ASSERT_GT(total, std::size_t{0x100000}) << "the storage should have been passed through";

    // Positions: both where the byte count puts them in the storage of
    // capacity + 1 bytes (a copy that ends at the end leaves S, not 0).
    ASSERT_TRUE(WaitUntil([&] { return Peer::DaemonIdle(o.conn); }));
    ScratchDir dir;
    const std::string path = dir.File("queue.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    Peer::PrintQueueReport(o.conn, f);
    std::fclose(f);
    const std::string report = zf::test::ReadFileBytes(path);
    const long size = ReportValue(report, "Total Size");
    ASSERT_EQ(size, 0x100001);
    const long expected = static_cast<long>(total % static_cast<std::size_t>(size));
    const long readPos = ReportValue(report, "Read Ptr");
    EXPECT_EQ(readPos, ReportValue(report, "Write Ptr"));
    EXPECT_TRUE(readPos == expected || (expected == 0 && readPos == size)) << report;
    EXPECT_EQ(ReportValue(report, "Bytes can write"), 0x100000);
    o.conn.Disconnect();

    const Bytes stream = o.server.Received();
    ClientFrameReader reader;
    reader.Feed(stream.data(), stream.size());
    std::vector<unsigned> next(kThreads, 0);
    ClientFrame frame;
    while (reader.Next(frame)) {
        const unsigned t = frame.command - 0x40u;
        ASSERT_LT(t, kThreads);
        ASSERT_GE(frame.payload.size(), 4u);
        const unsigned i = static_cast<unsigned>(frame.payload[0] | frame.payload[1] << 8 |
                                                 frame.payload[2] << 16 | frame.payload[3] << 24);
        ASSERT_EQ(i, next[t]) << "thread " << t << ": in order, none lost or doubled";
        ++next[t];
    }
    EXPECT_FALSE(reader.Malformed());
    EXPECT_EQ(reader.Pending(), 0u);
    EXPECT_EQ(next, sent);
}

// A frame that arrives while the daemon waits with nothing queued wakes it
// through the socket, each time anew.
TEST(WakeUp, RepliesToAnIdleDaemonAreDispatchedAsTheyArrive) {
    OpenConnection o;
    RecordingListener listener;
    o.conn.AddClientListener(&listener);
    ASSERT_TRUE(o.Open());
    const std::size_t kReplies = 30;
    for (std::size_t i = 0; i < kReplies; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return Peer::DaemonIdle(o.conn); }));
        ASSERT_TRUE(
            o.server.Send(zf::test::ServerV100(0x60, Bytes{static_cast<unsigned char>(i)})));
        ASSERT_TRUE(WaitUntil([&] { return listener.FrameCount() == i + 1; })) << "reply " << i;
    }
    const std::vector<ReceivedFrame> frames = listener.Frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].command, 0x60);
        EXPECT_EQ(frames[i].payload, Bytes{static_cast<unsigned char>(i)});
    }
    o.conn.Disconnect();
}

}  // namespace
