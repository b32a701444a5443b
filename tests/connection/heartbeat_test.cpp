// The heartbeat thread: frames queued at once and then one per interval, a
// prompt stop, restarts, and the thread ending on a full queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/pacing.h"
#include "support/test_os.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::LobbyServer;
using zf::test::WaitUntil;
typedef CNetConnectionTestPeer Peer;

const std::size_t kFrame = 12;

unsigned int TickOf(const Bytes& q, std::size_t frame) {
    const std::size_t p = frame * kFrame + 8;
    return static_cast<unsigned int>(q[p] | (q[p + 1] << 8) | (q[p + 2] << 16)) |
           (static_cast<unsigned int>(q[p + 3]) << 24);
}

void ExpectHeartBeats(const Bytes& q) {
    ASSERT_EQ(q.size() % kFrame, 0u);
    for (std::size_t off = 0; off < q.size(); off += kFrame) {
        EXPECT_EQ(Bytes(q.begin() + static_cast<long>(off), q.begin() + static_cast<long>(off) + 8),
                  (Bytes{0x01, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00}));
    }
}

TEST(HeartBeat, QueuesAtOnceThenOnePerIntervalAndGoesOutAfterConnect) {
    LobbyServer server;
    CNetConnection conn;
    ASSERT_TRUE(conn.StartHeartBeat(200));
    ASSERT_TRUE(WaitUntil([&] { return Peer::QueuedBytes(conn) >= 3 * kFrame; }));
    zf::test::ApplyTestPacing(conn);
    conn.SetServer(LobbyServer::Host(), server.Port(), false);
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.WaitForBytes(4 * kFrame));
    conn.EndHeartBeat();
    conn.Disconnect();
    const Bytes got = server.Received();
    ExpectHeartBeats(got);
    for (std::size_t i = 1; i < got.size() / kFrame; ++i) {
        const unsigned int gap = TickOf(got, i) - TickOf(got, i - 1);
        EXPECT_GE(gap, 150u) << "about one interval apart (generous bounds)";
        EXPECT_LT(gap, 20000u);
    }
}

TEST(HeartBeat, EndStopsPromptlyInALongIntervalAndTwiceIsHarmless) {
    CNetConnection conn;
    conn.EndHeartBeat();  // none running: nothing happens
    ASSERT_TRUE(conn.StartHeartBeat(3600000));
    ASSERT_TRUE(WaitUntil([&] { return Peer::QueuedBytes(conn) == kFrame; }));
    const auto start = std::chrono::steady_clock::now();
    conn.EndHeartBeat();
    conn.EndHeartBeat();
    // Not a timing assertion: an hour-long wait would hang the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
    EXPECT_EQ(Peer::QueuedBytes(conn), kFrame);
}

TEST(HeartBeat, RestartLeavesOneThreadWithTheSecondInterval) {
    CNetConnection conn;
    ASSERT_TRUE(conn.StartHeartBeat(3600000));
    ASSERT_TRUE(WaitUntil([&] { return Peer::QueuedBytes(conn) == kFrame; }));
    ASSERT_TRUE(conn.StartHeartBeat(3600000));
    ASSERT_TRUE(WaitUntil([&] { return Peer::QueuedBytes(conn) == 2 * kFrame; }));
    conn.EndHeartBeat();
    // Had the first thread survived, it could not have been stopped above
    // and the destructor would hang; the queue holds exactly one frame each.
    EXPECT_EQ(Peer::QueuedBytes(conn), 2 * kFrame);
}

// Start and End from several threads at once take turns: no heartbeat
// thread is left behind, so the process has as many threads afterwards as
// before, and the last start's thread is the only one queuing.
TEST(HeartBeat, StartAndEndFromSeveralThreadsLeaveNoThreadBehind) {
    // A first thread makes the helper threads a runtime starts on demand
    // (a sanitizer's, for one) exist before the count.
    std::thread([] {}).join();
    const std::size_t before = zf::test::ThreadCount();
    {
        CNetConnection conn;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&conn, &go, t] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < 200; ++i) {
                    if (t == 2 && i % 4 == 3) {
                        conn.EndHeartBeat();
                    } else {
                        EXPECT_TRUE(conn.StartHeartBeat(3600000));
                    }
                }
            });
        }
        go = true;
        for (std::thread& t : threads) t.join();
        // Afterwards one start runs one thread, which queues one frame and
        // then waits out its hour.
        conn.EndHeartBeat();
        const unsigned int queued = Peer::QueuedBytes(conn) + static_cast<unsigned int>(kFrame);
        ASSERT_TRUE(conn.StartHeartBeat(3600000));
        ASSERT_TRUE(WaitUntil([&] { return Peer::QueuedBytes(conn) == queued; }));
        if (before != 0) {
            EXPECT_LE(zf::test::ThreadCount(), before + 1) << "more than one heartbeat thread";
        }
        conn.EndHeartBeat();
        EXPECT_EQ(Peer::QueuedBytes(conn), queued);
        ExpectHeartBeats(Peer::TakeQueued(conn));
    }
    if (before != 0) {
        EXPECT_TRUE(WaitUntil([&] { return zf::test::ThreadCount() <= before; }))
            << zf::test::ThreadCount() << " threads, " << before << " before";
    }
}

TEST(HeartBeat, IntervalZeroFillsTheQueueWithWholeFramesAndEnds) {
    CNetConnection conn;
    // Leave room for 100 frames and 5 bytes, so the last append must be
    // refused whole.
    const unsigned int room = 100 * kFrame + 5;
    std::vector<unsigned char> filler(1048576 - room - 8, 0x77);
    ASSERT_TRUE(conn.SendCommand_V100(9, static_cast<unsigned int>(filler.size()), filler.data()));
    ASSERT_TRUE(conn.StartHeartBeat(0));
    ASSERT_TRUE(WaitUntil([&] { return Peer::FreeRoom(conn) < kFrame; }));
    EXPECT_EQ(Peer::FreeRoom(conn), 5u);
    conn.EndHeartBeat();  // the thread ended by itself; its handle is released here
    Bytes q = Peer::TakeQueued(conn);
    ASSERT_EQ(q.size(), 1048576u - 5);
    ExpectHeartBeats(Bytes(q.begin() + static_cast<long>(8 + filler.size()), q.end()));
}

}  // namespace
