// Groups through the C interface: connections of one group exchange frames
// through their inboxes, and the group's end closes them without a reset;
// the group's ready list and its one wait handle tell which inboxes have
// entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "capi/capi_fixture.h"
#include "support/test_os.h"
#include "support/wait.h"

namespace zf {
namespace test {
namespace {

TEST(CGroup, ConnectionsOfAGroupExchangeFramesAndItsEndClosesThem) {
    EXPECT_EQ(zf_group_thread_count(nullptr), 0u);
    EXPECT_EQ(zf_set_group(nullptr, nullptr), 0);
    zf_group* group = zf_group_create(1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(zf_group_thread_count(group), 1u);
    LobbyServer server;
    std::vector<std::unique_ptr<CConnection>> conns;
    for (std::size_t i = 0; i < 3; ++i) {
        conns.emplace_back(new CConnection(server));
        zf_connection* c = conns.back()->c;
        ASSERT_EQ(zf_set_group(c, group), 1);
        ASSERT_EQ(zf_inbox_enable(c, 0, 0), 1);
        ASSERT_EQ(zf_connect(c), 1);
        ASSERT_TRUE(server.WaitForClients(i + 1));
    }
    EXPECT_EQ(zf_group_connection_count(group), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        server.Send(ServerV100(0x0100 + static_cast<std::uint16_t>(i), Bytes{1}), i);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        Polled p = Poll(conns[i]->c, 20000);
        EXPECT_EQ(p.result, ZF_POLL_FRAME);
        EXPECT_EQ(p.command, 0x0100 + i);
        EXPECT_EQ(zf_send_heartbeat(conns[i]->c, 7), 1);
        ASSERT_TRUE(server.WaitForBytes(12, i));
    }
    zf_group_destroy(group);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(server.WaitForClientClosed(i));
        EXPECT_EQ(zf_wait_for_disconnecting(conns[i]->c, 20000), 1);
        EXPECT_EQ(Poll(conns[i]->c, 0).result, ZF_POLL_NONE) << "no reset";
    }
    // On their own from now on.
    ASSERT_EQ(zf_connect(conns[0]->c), 1);
    ASSERT_TRUE(server.WaitForClients(4));
    zf_disconnect(conns[0]->c);
}

// Everything on the group's ready list now, in its order.
std::vector<zf_connection*> TakeReady(zf_group* group) {
    std::vector<zf_connection*> taken;
    zf_connection* chunk[3];  // smaller than a test's list: taken in parts
    while (std::size_t n = zf_group_poll_ready(group, chunk, 3))
        taken.insert(taken.end(), chunk, chunk + n);
    return taken;
}

// A group of connected connections with their inboxes, on one server.
struct GroupOf {
    GroupOf(std::size_t n, std::uint32_t maxEntries = 0) : group(zf_group_create(1)) {
        for (std::size_t i = 0; i < n; ++i) {
            conns.emplace_back(new CConnection(server));
            zf_connection* c = conns.back()->c;
            EXPECT_EQ(zf_inbox_enable(c, maxEntries, 0), 1);
            EXPECT_EQ(zf_set_group(c, group), 1);
            EXPECT_EQ(zf_connect(c), 1);
            EXPECT_TRUE(server.WaitForClients(i + 1));
        }
    }
    ~GroupOf() {
        conns.clear();
        if (group != nullptr) zf_group_destroy(group);
    }
    zf_connection* operator[](std::size_t i) { return conns[i]->c; }

    LobbyServer server;
    zf_group* group;
    std::vector<std::unique_ptr<CConnection>> conns;
};

// Which connections the list names once their entries are in: each with an
// entry once, however many it has, in the order they came; a reset is an
// entry too. Taking a connection unlists it until its next entry.
TEST(CGroupReady, TheListNamesEachConnectionWithEntriesOnce) {
    EXPECT_EQ(zf_group_wait_handle(nullptr), -1);
    EXPECT_EQ(zf_group_poll_ready(nullptr, nullptr, 0), 0u);
    GroupOf g(6);
    const std::intptr_t handle = zf_group_wait_handle(g.group);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(zf_group_wait_handle(g.group), handle);
    EXPECT_FALSE(WaitNativeHandle(handle, 0));
    EXPECT_TRUE(TakeReady(g.group).empty());

    struct Arrival {
        std::size_t client;
        std::uint32_t frames;  // 0: a reset
    };
    const Arrival arrivals[] = {{4, 3}, {1, 1}, {5, 2}, {2, 0}};
    std::vector<zf_connection*> expected;
    for (const Arrival& a : arrivals) {
        if (a.frames == 0) {
            g.server.Reset(a.client);
        } else {
            for (std::uint32_t i = 0; i < a.frames; ++i)
                g.server.Send(ServerV100(0x0101, Indexed(i)), a.client);
        }
        const std::uint32_t entries = std::max(a.frames, 1u);
        ASSERT_TRUE(WaitUntil([&] { return zf_inbox_count(g[a.client]) == entries; }));
        expected.push_back(g[a.client]);
    }
    ASSERT_TRUE(WaitNativeHandle(handle, 0));
    EXPECT_EQ(TakeReady(g.group), expected);
    EXPECT_FALSE(WaitNativeHandle(handle, 0)) << "empty list, handle reset";

    // Entries left in an inbox do not list it again; the next one does.
    EXPECT_EQ(Poll(g[4], 0).result, ZF_POLL_FRAME);
    EXPECT_TRUE(TakeReady(g.group).empty());
    g.server.Send(ServerV100(0x0102, Bytes{}), 4);
    ASSERT_TRUE(WaitNativeHandle(handle, 20000));
    EXPECT_EQ(TakeReady(g.group), std::vector<zf_connection*>{g[4]});
    EXPECT_EQ(zf_inbox_count(g[4]), 3u);
    EXPECT_EQ(Poll(g[2], 0).result, ZF_POLL_RESET);
}

// A grouped inbox needs no wait handle of its own: it is made only when
// asked for, and then works as a lone inbox's does. (Counted where a
// descriptor is one: Windows and Wine open handles of their own at times.)
TEST(CGroupReady, AGroupedInboxMakesItsOwnWaitHandleOnlyWhenAskedFor) {
#ifdef _WIN32
    GTEST_SKIP() << "handles are not counted exactly on Windows";
#endif
    GroupOf g(4);
    ASSERT_NE(zf_group_wait_handle(g.group), -1);
    const std::size_t before = OpenHandleCount();
    if (before == 0) GTEST_SKIP() << "the system does not count open handles";
    g.server.Send(ServerV100(0x0101, Bytes{1}), 0);
    ASSERT_TRUE(WaitUntil([&] { return zf_inbox_count(g[0]) == 1; }));
    EXPECT_EQ(OpenHandleCount(), before);
    std::vector<std::intptr_t> handles;
    for (std::size_t i = 0; i < 4; ++i) handles.push_back(zf_inbox_wait_handle(g[i]));
    EXPECT_EQ(OpenHandleCount(), before + 4);
    EXPECT_EQ(zf_inbox_wait_handle(g[0]), handles[0]);
    EXPECT_TRUE(WaitNativeHandle(handles[0], 0)) << "made ready: an entry waits";
    EXPECT_FALSE(WaitNativeHandle(handles[1], 0));
    EXPECT_EQ(Poll(g[0], 0).result, ZF_POLL_FRAME);
    EXPECT_FALSE(WaitNativeHandle(handles[0], 0));
}

// A full inbox holds its group thread back; a poller driven by the group's
// handle alone still gets every frame, in order, of several connections.
TEST(CGroupReady, AFullInboxDrainedThroughTheGroupsHandleLosesNothing) {
    const std::uint32_t kFrames = 200;
    GroupOf g(3, 2);
    const std::intptr_t handle = zf_group_wait_handle(g.group);
    for (std::size_t c = 0; c < 3; ++c) {
        Bytes all;
        for (std::uint32_t i = 0; i < kFrames; ++i) all = all + ServerV100(0x0100, Indexed(i));
        g.server.Send(all, c);
    }
    std::vector<std::uint32_t> next(3, 0);
    const auto index = [&](zf_connection* c) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (g[i] == c) return i;
        }
        ADD_FAILURE() << "a connection not of the group";
        return std::size_t{0};
    };
    while (next[0] + next[1] + next[2] < 3 * kFrames) {
        ASSERT_TRUE(WaitNativeHandle(handle, 20000))
            << next[0] << ", " << next[1] << ", " << next[2];
        for (zf_connection* c : TakeReady(g.group)) {
            const std::size_t i = index(c);
            ASSERT_LE(zf_inbox_count(c), 2u);
            for (Polled p = Poll(c, 0); p.result != ZF_POLL_NONE; p = Poll(c, 0)) {
                ASSERT_EQ(p.result, ZF_POLL_FRAME);
                ASSERT_EQ(p.payload, Indexed(next[i]++));
            }
        }
    }
}

// A connection that leaves the group leaves its list, with the entries it
// has; set to another group it is listed there at once. A destroyed
// connection is never handed out.
TEST(CGroupReady, LeavingTheGroupOrBeingDestroyedTakesAConnectionOffTheList) {
    GroupOf g(3);
    zf_group* other = zf_group_create(1);
    const std::intptr_t handle = zf_group_wait_handle(g.group);
    const std::intptr_t otherHandle = zf_group_wait_handle(other);
    for (std::size_t i = 0; i < 3; ++i) g.server.Send(ServerV100(0x0101, Bytes{}), i);
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(WaitUntil([&] { return zf_inbox_count(g[i]) == 1; }));

    ASSERT_EQ(zf_set_group(g[0], nullptr), 1);
    ASSERT_EQ(zf_set_group(g[1], other), 1);
    zf_connection* destroyed = g[2];
    g.conns[2].reset();
    EXPECT_FALSE(WaitNativeHandle(handle, 0));
    EXPECT_TRUE(TakeReady(g.group).empty()) << "none of them, not " << destroyed;
    ASSERT_TRUE(WaitNativeHandle(otherHandle, 0));
    EXPECT_EQ(TakeReady(other), std::vector<zf_connection*>{g[1]});
    EXPECT_EQ(Poll(g[0], 0).result, ZF_POLL_FRAME) << "the entry stays in the inbox";

    // Back in the group: listed at once with its next entry.
    ASSERT_EQ(zf_set_group(g[0], g.group), 1);
    g.server.Send(ServerV100(0x0102, Bytes{}), 0);
    ASSERT_TRUE(WaitNativeHandle(handle, 20000));
    EXPECT_EQ(TakeReady(g.group), std::vector<zf_connection*>{g[0]});
    zf_set_group(g[1], nullptr);
    zf_group_destroy(other);
}

// Destroying the group sets its handle, so a thread waiting on it wakes (the
// connections still set to it keep the OS object open meanwhile).
TEST(CGroupReady, DestroyingTheGroupWakesAWaiter) {
    GroupOf g(2);
    const std::intptr_t handle = zf_group_wait_handle(g.group);
    std::atomic<bool> woke{false};
    EndsInTime("the waiter", [&] {
        std::thread waiter([&] { woke = WaitNativeHandle(handle, 20000); });
        zf_group_destroy(g.group);
        g.group = nullptr;
        waiter.join();
    });
    EXPECT_TRUE(woke.load());
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(zf_wait_for_disconnecting(g[i], 20000), 1);
}

}  // namespace
}  // namespace test
}  // namespace zf
