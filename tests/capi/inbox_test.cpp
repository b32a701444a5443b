// The polled inbox of the C interface against a loopback server: order and
// content, resets, the wait handle, the bounds (the daemon waits for room
// and nothing is lost), and closing while the daemon waits.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "capi/capi_fixture.h"
#include "support/test_os.h"
#include "support/wait.h"

namespace zf {
namespace test {
namespace {

TEST(CInbox, FramesThenTheResetArriveInOrderWhileTheWaitHandleIsReady) {
    LobbyServer server;
    CConnection conn(server);
    ASSERT_EQ(zf_inbox_enable(conn.c, 0, 0), 1);
    const std::intptr_t handle = zf_inbox_wait_handle(conn.c);
    ASSERT_NE(handle, -1);
    EXPECT_FALSE(WaitNativeHandle(handle, 0));
    ASSERT_EQ(zf_connect(conn.c), 1);
    ASSERT_TRUE(server.WaitForClients(1));

    server.Send(ServerV100(0x0101, Bytes{1, 2, 3}) + ServerV110(0x0202, 9, Bytes{4, 5, 6, 7}) +
                    ServerV100(0x0303, Bytes{}),
                0, {5, 7});
    ASSERT_TRUE(WaitNativeHandle(handle, 20000));
    Polled first = Poll(conn.c);
    EXPECT_EQ(first.result, ZF_POLL_FRAME);
    EXPECT_EQ(first.command, 0x0101);
    EXPECT_EQ(first.payload, (Bytes{1, 2, 3}));
    Polled second = Poll(conn.c);
    EXPECT_EQ(second.result, ZF_POLL_FRAME);
    EXPECT_EQ(second.command, 0x0202);
    EXPECT_EQ(second.payload, (Bytes{4, 5, 6, 7}));  // de-scrambled
    Polled third = Poll(conn.c);
    EXPECT_EQ(third.result, ZF_POLL_FRAME);
    EXPECT_EQ(third.command, 0x0303);
    EXPECT_TRUE(third.payload.empty());

    // Empty again: the handle is not ready and a poll without waiting is empty.
    EXPECT_FALSE(WaitNativeHandle(handle, 0));
    EXPECT_EQ(Poll(conn.c, 0).result, ZF_POLL_NONE);

    server.Reset();
    ASSERT_TRUE(WaitNativeHandle(handle, 20000));
    std::uint32_t length = 99;
    EXPECT_EQ(zf_inbox_poll(conn.c, 0, nullptr, nullptr, nullptr, 0, &length), ZF_POLL_RESET);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(WaitNativeHandle(handle, 0));
    EXPECT_EQ(zf_wait_for_disconnecting(conn.c, 20000), 1);
}

// Each way the server ends a connection reaches the poller as its cause,
// kept with the reset entry (a later zf_connect does not change it), and as
// the words zeffram-cli prints.
TEST(CInbox, AResetEntryCarriesItsCause) {
    struct Case {
        const char* what;
        int reason;
        const char* text;  // the start of zf_reset_text's sentence
    };
    const Case cases[] = {
        {"close", ZF_RESET_PEER_CLOSED, "the server closed the connection"},
        {"reset", ZF_RESET_SOCKET_ERROR, "the connection failed: socket error 100"},
        {"garbage", ZF_RESET_MALFORMED_FRAME, "the server sent a malformed frame ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LobbyServer server;
        CConnection conn(server);
        ASSERT_EQ(zf_inbox_enable(conn.c, 0, 0), 1);
        EXPECT_EQ(zf_reset_reason(conn.c), ZF_RESET_NONE);
        ASSERT_EQ(zf_connect(conn.c), 1);
        ASSERT_TRUE(server.WaitForClients(1));
        if (c.reason == ZF_RESET_PEER_CLOSED) server.Close();
        if (c.reason == ZF_RESET_SOCKET_ERROR) server.Reset();
        if (c.reason == ZF_RESET_MALFORMED_FRAME) server.Send(Bytes{0xEE, 0xEE, 0, 0, 0, 0, 0, 0});
        ASSERT_TRUE(WaitUntil([&] { return zf_inbox_count(conn.c) == 1; }));
        const int seen = zf_reset_reason(conn.c);
        // Wine's socket stack sends a FIN ahead of the reset.
        const bool finFirst = c.reason == ZF_RESET_SOCKET_ERROR && seen == ZF_RESET_PEER_CLOSED;
        const Case& expected = finFirst ? cases[0] : c;
        EXPECT_EQ(seen, expected.reason);
        EXPECT_EQ(zf_wait_for_disconnecting(conn.c, 20000), 1);
        // The next connection starts without a cause; the entry keeps its own.
        ASSERT_EQ(zf_connect(conn.c), 1);
        EXPECT_EQ(zf_reset_reason(conn.c), ZF_RESET_NONE);
        int reason = -1;
        int error = -1;
        ASSERT_EQ(
            zf_inbox_poll_cause(conn.c, 0, nullptr, nullptr, nullptr, 0, nullptr, &reason, &error),
            ZF_POLL_RESET);
        EXPECT_EQ(reason, expected.reason);
        EXPECT_EQ(error != 0, expected.reason == ZF_RESET_SOCKET_ERROR) << error;
        EXPECT_EQ(std::string(zf_reset_text(reason, error)).rfind(expected.text, 0), 0u)
            << zf_reset_text(reason, error);
        zf_disconnect(conn.c);
    }
    EXPECT_EQ(zf_reset_reason(nullptr), -1);
}

// Bounds that each stop the daemon: entries, bytes, and a byte bound below
// one frame (taken only into an empty inbox). The poller is slow (it checks
// the count before every poll); all frames come, in order.
TEST(CInbox, AFullInboxHoldsTheDaemonBackAndLosesNothing) {
    struct Case {
        std::uint32_t maxEntries, maxBytes, mostWaiting;
    };
    const Case cases[] = {{2, 0, 2}, {0, 40, 10}, {0, 2, 1}};
    const std::uint32_t kFrames = 300;
    for (const Case& bound : cases) {
        SCOPED_TRACE(testing::Message()
                     << bound.maxEntries << " entries, " << bound.maxBytes << " bytes");
        LobbyServer server;
        CConnection conn(server);
        ASSERT_EQ(zf_inbox_enable(conn.c, bound.maxEntries, bound.maxBytes), 1);
        ASSERT_EQ(zf_connect(conn.c), 1);
        ASSERT_TRUE(server.WaitForClients(1));
        Bytes all;
        for (std::uint32_t i = 0; i < kFrames; ++i) all = all + ServerV100(0x0100, Indexed(i));
        server.Send(all);

        for (std::uint32_t i = 0; i < kFrames; ++i) {
            ASSERT_LE(zf_inbox_count(conn.c), bound.mostWaiting);
            const Polled p = Poll(conn.c);
            ASSERT_EQ(p.result, ZF_POLL_FRAME) << "frame " << i;
            ASSERT_EQ(p.payload, Indexed(i));
        }
        EXPECT_EQ(Poll(conn.c, 0).result, ZF_POLL_NONE);
        zf_disconnect(conn.c);
    }
}

// A daemon waiting for room must not make a close wait for a poller: the
// closing thread is often the only one that polls. Frames taken in by then
// stay, in order.
TEST(CInbox, ClosingWhileTheDaemonWaitsForRoomEndsAndKeepsWhatArrived) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "zf_connection_destroy" : "zf_disconnect");
        LobbyServer server;
        zf_connection* c = zf_connection_create();
        ASSERT_EQ(zf_set_server(c, LobbyServer::Host(), server.Port(), 0), 1);
        ASSERT_EQ(zf_inbox_enable(c, 1, 0), 1);
        ASSERT_EQ(zf_connect(c), 1);
        ASSERT_TRUE(server.WaitForClients(1));
        server.Send(ServerV100(0x0100, Indexed(0)) + ServerV100(0x0100, Indexed(1)) +
                    ServerV100(0x0100, Indexed(2)));
        ASSERT_TRUE(WaitUntil([&] { return zf_inbox_count(c) == 1; }));

        if (destroy) {
            zf_connection_destroy(c);  // returns: the test would hang otherwise
            continue;
        }
        zf_disconnect(c);
        ASSERT_EQ(zf_wait_for_disconnecting(c, 20000), 1);
        EXPECT_TRUE(server.WaitForClientClosed());
        std::uint32_t next = 0;
        for (Polled p = Poll(c, 0); p.result == ZF_POLL_FRAME; p = Poll(c, 0)) {
            EXPECT_EQ(p.payload, Indexed(next++));
        }
        EXPECT_GE(next, 1u);
        zf_connection_destroy(c);
    }
}

// Releasing one of two holds leaves the connection open: the inbox keeps its
// bounds and nothing is lost.
TEST(CInbox, ADisconnectThatOnlyReleasesAHoldLosesNothing) {
    LobbyServer server;
    CConnection conn(server);
    ASSERT_EQ(zf_inbox_enable(conn.c, 1, 0), 1);
    ASSERT_EQ(zf_connect(conn.c), 1);
    ASSERT_EQ(zf_connect(conn.c), 1);
    ASSERT_TRUE(server.WaitForClients(1));
    const std::uint32_t kFrames = 50;
    Bytes all;
    for (std::uint32_t i = 0; i < kFrames; ++i) all = all + ServerV100(0x0100, Indexed(i));
    server.Send(all);
    ASSERT_TRUE(WaitUntil([&] { return zf_inbox_count(conn.c) == 1; }));
    zf_disconnect(conn.c);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const Polled p = Poll(conn.c);
        ASSERT_EQ(p.result, ZF_POLL_FRAME) << "frame " << i;
        ASSERT_EQ(p.payload, Indexed(i));
    }
    EXPECT_EQ(zf_wait_for_disconnecting(conn.c, 0), 0);  // still open
    zf_disconnect(conn.c);
}

// Several pollers on other threads share the frames: each frame is taken once.
TEST(CInbox, ConcurrentPollersTakeEveryFrameOnce) {
    LobbyServer server;
    CConnection conn(server);
    ASSERT_EQ(zf_inbox_enable(conn.c, 4, 0), 1);
    ASSERT_EQ(zf_connect(conn.c), 1);
    ASSERT_TRUE(server.WaitForClients(1));
    const std::uint32_t kFrames = 400;
    std::vector<std::atomic<int>> seen(kFrames);
    std::atomic<std::uint32_t> taken{0};
    std::vector<std::thread> pollers;
    for (int t = 0; t < 3; ++t) {
        pollers.emplace_back([&] {
            while (taken.load() < kFrames) {
                const Polled p = Poll(conn.c, 50);
                if (p.result != ZF_POLL_FRAME) continue;
                const std::uint32_t i =
                    static_cast<std::uint32_t>(p.payload[0] | (p.payload[1] << 8));
                if (i < kFrames) seen[i].fetch_add(1);
                taken.fetch_add(1);
            }
        });
    }
    Bytes all;
    for (std::uint32_t i = 0; i < kFrames; ++i) all = all + ServerV100(0x0100, Indexed(i));
    server.Send(all);
    EXPECT_TRUE(WaitUntil([&] { return taken.load() >= kFrames; }));
    taken.store(kFrames);
    for (std::thread& t : pollers) t.join();
    for (std::uint32_t i = 0; i < kFrames; ++i) EXPECT_EQ(seen[i].load(), 1) << "frame " << i;
    zf_disconnect(conn.c);
}

}  // namespace
}  // namespace test
}  // namespace zf
