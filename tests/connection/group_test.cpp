// Connections served by a CNetConnectionGroup: what differs from a daemon
// thread each (one thread for many, what a callback there may do, the
// group's end). The connection suite as a whole also runs with every
// connection in a group (ZEFFRAM_TEST_PACING=group, support/pacing.h).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/recording_listener.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::LobbyServer;
using zf::test::ServerV100;
using zf::test::WaitUntil;
typedef CNetConnectionTestPeer Peer;

// A connection of the group pointed at the server, with its own recording
// listener.
struct Member {
    Member(CNetConnectionGroup& group, const LobbyServer& server) {
        conn.SetGroup(&group);
        conn.SetServer(LobbyServer::Host(), server.Port(), false);
        conn.AddClientListener(&listener);
    }
    CNetConnection conn;
    RecordingListener listener;
};

// The threads that callbacks ran on.
struct Threads {
    void Note() {
        std::lock_guard<std::mutex> guard(lock);
        ids.insert(std::this_thread::get_id());
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return ids.size();
    }
    std::mutex lock;
    std::set<std::thread::id> ids;
};

TEST(Group, OneThreadServesManyConnectionsEachInOrder) {
    const std::size_t kConnections = 40;
    const std::uint8_t kFrames = 20;
    CNetConnectionGroup group(1);
    ASSERT_TRUE(group.IsRunning());
    EXPECT_EQ(group.GetThreadCount(), 1u);
    LobbyServer server;
    Threads threads;
    std::vector<std::unique_ptr<Member>> members;
    for (std::size_t i = 0; i < kConnections; ++i) {
        members.emplace_back(new Member(group, server));
        members.back()->listener.onCommand = [&threads](CNetConnection*, const ReceivedFrame&) {
            threads.Note();
            return true;
        };
        ASSERT_TRUE(members.back()->conn.Connect()) << i;
        ASSERT_TRUE(server.WaitForClients(i + 1));
    }
    EXPECT_EQ(group.GetConnectionCount(), kConnections);
    // Each client gets its own numbered frames; each connection sends one.
    for (std::uint8_t f = 0; f < kFrames; ++f) {
        for (std::size_t i = 0; i < kConnections; ++i) {
            ASSERT_TRUE(server.Send(ServerV100(0x50, {f, static_cast<std::uint8_t>(i)}), i));
        }
    }
    for (std::size_t i = 0; i < kConnections; ++i) {
        Member& m = *members[i];
        ASSERT_TRUE(m.listener.WaitForFrames(kFrames)) << i;
        const std::vector<ReceivedFrame> frames = m.listener.Frames();
        for (std::uint8_t f = 0; f < kFrames; ++f) {
            EXPECT_EQ(frames[f].payload, (Bytes{f, static_cast<std::uint8_t>(i)}));
        }
        unsigned char byte = static_cast<unsigned char>(i);
        ASSERT_TRUE(m.conn.SendCommand_V100(0x51, 1, &byte));
    }
    for (std::size_t i = 0; i < kConnections; ++i) ASSERT_TRUE(server.WaitForBytes(9, i));
    EXPECT_EQ(threads.Count(), 1u) << "every callback on the group's one thread";
    for (auto& m : members) m->conn.Disconnect();
    EXPECT_TRUE(WaitUntil([&] { return group.GetConnectionCount() == 0; }));
}

// A connection whose server reads nothing fills its socket and queue; the
// other connections of the thread go on meanwhile, and once the server reads
// the whole queue arrives in order.
TEST(Group, AConnectionWaitingForRoomHoldsUpNoOther) {
    CNetConnectionGroup group(1);
    LobbyServer::ReadPolicy stalled;
    stalled.paused = true;
    LobbyServer slow(stalled);
    LobbyServer fast;
    Member blocked(group, slow);
    Member other(group, fast);
    ASSERT_TRUE(blocked.conn.Connect());
    ASSERT_TRUE(other.conn.Connect());
    // Numbered frames until the queue refuses one: the socket takes no more.
    std::vector<unsigned char> payload(60000);
    std::uint32_t queued = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (std::size_t k = 0; k < payload.size(); ++k) {
            payload[k] = static_cast<unsigned char>(queued + k);
        }
        if (!blocked.conn.SendCommand_V100(0x60, static_cast<unsigned int>(payload.size()),
                                           payload.data())) {
            return true;
        }
        ++queued;
        return false;
    }));
    for (std::uint8_t f = 0; f < 50; ++f) {
        ASSERT_TRUE(fast.Send(ServerV100(0x61, {f})));
        ASSERT_TRUE(other.listener.WaitForFrames(f + 1u)) << static_cast<int>(f);
        ASSERT_TRUE(other.conn.SendCommand_V100(0x62, 1, &f));
    }
    ASSERT_TRUE(fast.WaitForBytes(50 * 9));
    slow.Resume();
    const std::size_t frameBytes = 8 + payload.size();
    ASSERT_TRUE(slow.WaitForBytes(queued * frameBytes, 0, 60000));
    const Bytes got = slow.Received();
    ASSERT_EQ(got.size(), queued * frameBytes);
    for (std::uint32_t i = 0; i < queued; ++i) {
        EXPECT_EQ(got[i * frameBytes + 8], static_cast<unsigned char>(i)) << i;
    }
}

// Under the throughput pacing a pass reads ahead and completes at most
// kThroughputFramesPerPass frames: what it read beyond waits for the
// connection's next pass, while the thread serves the others meanwhile.
TEST(Group, ThroughputPacedConnectionsKeepWhatTheyReadAhead) {
    const unsigned int kFrames = 3 * CNetConnection::kThroughputFramesPerPass;
    CNetConnectionGroup group(1);
    LobbyServer server;
    Member a(group, server), b(group, server);
    for (Member* m : {&a, &b}) {
        ASSERT_TRUE(m->conn.SetPacing(CNetConnection::kPacingThroughput));
        ASSERT_TRUE(m->conn.Connect());
    }
    ASSERT_TRUE(server.WaitForClients(2));
    for (std::size_t client = 0; client < 2; ++client) {
        Bytes all;
        for (unsigned int i = 0; i < kFrames; ++i) {
            const Bytes f =
                ServerV100(0x80, {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                  static_cast<std::uint8_t>(client)});
            all.insert(all.end(), f.begin(), f.end());
        }
        ASSERT_TRUE(server.Send(all, client));
    }
    for (Member* m : {&a, &b}) {
        ASSERT_TRUE(m->listener.WaitForFrames(kFrames));
        const std::vector<ReceivedFrame> frames = m->listener.Frames();
        const std::uint8_t client = frames[0].payload[2];
        for (unsigned int i = 0; i < kFrames; ++i) {
            ASSERT_EQ(frames[i].payload, (Bytes{static_cast<std::uint8_t>(i),
                                                static_cast<std::uint8_t>(i >> 8), client}))
                << i;
        }
    }
}

// What a callback on the group's thread may do with other connections of
// the group: no Connect (its blocking connect would hold up the thread), and
// a Disconnect that does not wait for a run that only this thread can end.
TEST(Group, CallbacksOnTheThreadNeitherConnectNorWaitForOtherConnections) {
    CNetConnectionGroup group(1);
    LobbyServer server;
    Member a(group, server);
    Member b(group, server);
    Member closed(group, server);
    std::atomic<int> connectResult{-1};
    std::atomic<bool> bWaited{true};
    std::atomic<bool> callbackDone{false};
    a.listener.onCommand = [&](CNetConnection*, const ReceivedFrame&) {
        connectResult = closed.conn.Connect() ? 1 : 0;
        b.conn.Disconnect();
        bWaited = b.conn.WaitForDisconnecting(0);
        callbackDone = true;
        return true;
    };
    ASSERT_TRUE(a.conn.Connect());
    ASSERT_TRUE(server.WaitForClients(1));
    ASSERT_TRUE(b.conn.Connect());
    ASSERT_TRUE(server.WaitForClients(2));
    ASSERT_TRUE(server.Send(ServerV100(0x70, {}), 0));
    ASSERT_TRUE(a.listener.WaitForFrames(1));
    ASSERT_TRUE(WaitUntil([&] { return callbackDone.load(); }));
    EXPECT_EQ(connectResult.load(), 0);
    EXPECT_EQ(Peer::ConnectCount(closed.conn), 0);
    EXPECT_FALSE(bWaited.load()) << "b's run ends on this thread, after the callback";
    ASSERT_TRUE(server.WaitForClientClosed(1));
    EXPECT_TRUE(b.conn.WaitForDisconnecting(20000));
    EXPECT_EQ(b.listener.Resets(), 0);
    // The application's thread connects as usual.
    EXPECT_TRUE(closed.conn.Connect());
    EXPECT_TRUE(server.WaitForClients(3));
}

// What a callback on the group's thread queues on another connection of the
// group, which is idle, goes out, and a heartbeat it starts there runs: the
// thread itself has to look at them, as nothing wakes it.
TEST(Group, CallbacksOnTheThreadQueueAndStartHeartbeatsOnOtherConnections) {
    const std::uint8_t kFrames = 3;
    CNetConnectionGroup group(1);
    LobbyServer server;
    Member a(group, server);
    Member b(group, server);
    a.listener.onCommand = [&](CNetConnection*, const ReceivedFrame& frame) {
        unsigned char n = frame.payload.empty() ? 0 : frame.payload[0];
        EXPECT_TRUE(b.conn.SendCommand_V100(0x63, 1, &n));
        if (n == 0) {
            EXPECT_TRUE(b.conn.StartHeartBeat(20));
        }
        return true;
    };
    ASSERT_TRUE(a.conn.Connect());
    ASSERT_TRUE(server.WaitForClients(1));
    ASSERT_TRUE(b.conn.Connect());
    ASSERT_TRUE(server.WaitForClients(2));
    std::size_t commands = 0, heartbeats = 0;
    for (std::uint8_t f = 0; f < kFrames; ++f) {
        ASSERT_TRUE(server.Send(ServerV100(0x70, {f}), 0));
        ASSERT_TRUE(WaitUntil([&] {
            commands = heartbeats = 0;
            const Bytes got = server.Received(1);
            for (std::size_t at = 0; at + 8 <= got.size(); at += std::size_t{8} + got[at + 4]) {
                commands += got[at + 2] == 0x63 ? 1u : 0u;
                heartbeats += got[at + 2] == 4 ? 1u : 0u;
            }
            return commands == f + 1u && heartbeats >= 3 * (f + 1u);
        })) << "frame "
            << static_cast<int>(f) << ": " << commands << " commands, " << heartbeats
            << " heartbeats";
    }
    b.conn.EndHeartBeat();
}

// The group's end closes its connections as Disconnect would; they stay
// usable and open with a daemon thread of their own afterwards, and a
// heartbeat it ran has ended.
TEST(Group, ItsEndClosesItsConnectionsWhichThenOpenOnTheirOwn) {
    LobbyServer server;
    CNetConnection conn;
    RecordingListener listener;
    conn.SetServer(LobbyServer::Host(), server.Port(), false);
    conn.AddClientListener(&listener);
    {
        CNetConnectionGroup group(2);
        EXPECT_EQ(group.GetThreadCount(), 2u);
        conn.SetGroup(&group);
        ASSERT_TRUE(conn.StartHeartBeat(3600000));  // the first frame at once, then none
        ASSERT_TRUE(conn.Connect());
        ASSERT_TRUE(server.WaitForBytes(12));
        EXPECT_EQ(group.GetConnectionCount(), 1u);
    }
    ASSERT_TRUE(server.WaitForClientClosed(0));
    EXPECT_TRUE(conn.WaitForDisconnecting(20000));
    EXPECT_EQ(Peer::ConnectCount(conn), 0);
    EXPECT_EQ(listener.Resets(), 0);
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.WaitForClients(2));
    ASSERT_TRUE(server.Send(ServerV100(0x71, {}), 1));
    ASSERT_TRUE(listener.WaitForFrames(1));
    conn.EndHeartBeat();
    conn.Disconnect();
}

// Heartbeats of many connections are timers of the group's thread: each
// connection's frames come at its interval, with rising ticks.
TEST(Group, HeartbeatsAreTimersOfTheThread) {
    const std::size_t kConnections = 20;
    CNetConnectionGroup group(1);
    LobbyServer server;
    std::vector<std::unique_ptr<Member>> members;
    for (std::size_t i = 0; i < kConnections; ++i) {
        members.emplace_back(new Member(group, server));
        ASSERT_TRUE(members.back()->conn.Connect());
        ASSERT_TRUE(server.WaitForClients(i + 1));
        ASSERT_TRUE(members.back()->conn.StartHeartBeat(20));
    }
    for (std::size_t i = 0; i < kConnections; ++i) {
        ASSERT_TRUE(server.WaitForBytes(5 * 12, i)) << i;
    }
    for (auto& m : members) m->conn.EndHeartBeat();
    for (std::size_t i = 0; i < kConnections; ++i) {
        const Bytes got = server.Received(i);
        std::uint32_t last = 0;
        for (std::size_t at = 0; at + 12 <= got.size(); at += 12) {
            EXPECT_EQ(got[at + 2], 4) << "heartbeat command";
            const std::uint32_t tick = static_cast<std::uint32_t>(got[at + 8]) |
                                       static_cast<std::uint32_t>(got[at + 9]) << 8 |
                                       static_cast<std::uint32_t>(got[at + 10]) << 16 |
                                       static_cast<std::uint32_t>(got[at + 11]) << 24;
            if (at > 0) {
                EXPECT_GE(static_cast<std::int32_t>(tick - last), 0);
            }
            last = tick;
        }
    }
}

}  // namespace
