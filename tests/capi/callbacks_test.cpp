// The callbacks of the C interface: what their return value means, resets,
// changing them from inside a callback, and the inbox beside them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capi/capi_fixture.h"
#include "support/wait.h"

namespace zf {
namespace test {
namespace {

struct Seen {
    std::atomic<int> frames{0};
    std::atomic<int> resets{0};
    std::atomic<zf_connection*> connection{nullptr};
    int keep = 1;               // what on_command returns
    bool removeItself = false;  // on_command clears the callbacks
};

int OnCommand(void* context, zf_connection* connection, uint16_t version, uint16_t command,
              uint32_t length, const uint8_t* payload) {
    Seen* seen = static_cast<Seen*>(context);
    EXPECT_EQ(version, 0x0100);
    EXPECT_EQ(command, 0x0100);
    EXPECT_EQ(Bytes(payload, payload + length), Indexed(static_cast<std::uint32_t>(seen->frames)));
    seen->connection = connection;
    seen->frames.fetch_add(1);
    if (seen->removeItself) {
        EXPECT_EQ(zf_set_callbacks(connection, nullptr, nullptr, nullptr), 1);
    }
    return seen->keep;
}

void OnReset(void* context, zf_connection* connection) {
    Seen* seen = static_cast<Seen*>(context);
    seen->connection = connection;
    seen->resets.fetch_add(1);
}

TEST(CCallbacks, FramesAndResetsReachTheCallbacksWithTheirHandle) {
    LobbyServer server;
    CConnection conn(server);
    Seen seen;
    ASSERT_EQ(zf_set_callbacks(conn.c, OnCommand, OnReset, &seen), 1);
    ASSERT_EQ(zf_connect(conn.c), 1);
    ASSERT_TRUE(server.WaitForClients(1));
    server.Send(ServerV100(0x0100, Indexed(0)) + ServerV100(0x0100, Indexed(1)));
    ASSERT_TRUE(WaitUntil([&] { return seen.frames.load() == 2; }));
    EXPECT_EQ(seen.connection.load(), conn.c);
    server.Reset();
    ASSERT_TRUE(WaitUntil([&] { return seen.resets.load() == 1; }));
    EXPECT_EQ(zf_wait_for_disconnecting(conn.c, 20000), 1);
}

TEST(CCallbacks, ReturningZeroReleasesTheConnection) {
    LobbyServer server;
    CConnection conn(server);
    Seen seen;
    seen.keep = 0;
    ASSERT_EQ(zf_set_callbacks(conn.c, OnCommand, OnReset, &seen), 1);
    ASSERT_EQ(zf_connect(conn.c), 1);
    ASSERT_TRUE(server.WaitForClients(1));
    server.Send(ServerV100(0x0100, Indexed(0)));
    EXPECT_TRUE(server.WaitForClientClosed());
    EXPECT_EQ(zf_wait_for_disconnecting(conn.c, 20000), 1);
    EXPECT_EQ(seen.frames.load(), 1);
    EXPECT_EQ(seen.resets.load(), 0);  // released, not broken
}

// A callback that removes the callbacks gets no further frame; the inbox,
// another listener, still gets every one.
TEST(CCallbacks, RemovedFromInsideACallbackTheyStopAndTheInboxGoesOn) {
    LobbyServer server;
    CConnection conn(server);
    Seen seen;
    seen.removeItself = true;
    ASSERT_EQ(zf_inbox_enable(conn.c, 0, 0), 1);
    ASSERT_EQ(zf_set_callbacks(conn.c, OnCommand, OnReset, &seen), 1);
    ASSERT_EQ(zf_connect(conn.c), 1);
    ASSERT_TRUE(server.WaitForClients(1));
    server.Send(ServerV100(0x0100, Indexed(0)) + ServerV100(0x0100, Indexed(1)) +
                ServerV100(0x0100, Indexed(2)));
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Poll(conn.c).payload, Indexed(i));
    zf_disconnect(conn.c);
    EXPECT_EQ(seen.frames.load(), 1);
}

// zf_set_callbacks from a callback while another thread is inside
// zf_set_callbacks waiting for that callback: neither waits for the other.
TEST(CCallbacks, SetFromACallbackWhileAnotherThreadSetsThemDoesNotDeadlock) {
    struct Race {
        std::atomic<bool> inCallback{false};
        std::atomic<bool> otherSetting{false};
        std::atomic<int> calls{0};
    };
    static Race race;
    race.calls = 0;
    LobbyServer server;
    CConnection conn(server);
    const zf_command_fn onCommand = [](void*, zf_connection* c, uint16_t, uint16_t, uint32_t,
                                       const uint8_t*) -> int {
        if (race.calls++ != 0) return 1;
        race.inCallback = true;
        EXPECT_TRUE(WaitUntil([] { return race.otherSetting.load(); }));
        // Gives the other thread time to be inside zf_set_callbacks, waiting
        // for this callback (the interleaving that deadlocked).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(zf_set_callbacks(c, nullptr, nullptr, nullptr), 1);
        return 1;
    };
    ASSERT_EQ(zf_set_callbacks(conn.c, onCommand, nullptr, nullptr), 1);
    ASSERT_EQ(zf_connect(conn.c), 1);
    ASSERT_TRUE(server.WaitForClients(1));
    server.Send(ServerV100(0x0100, Indexed(0)));
    ASSERT_TRUE(WaitUntil([] { return race.inCallback.load(); }));
    EndsInTime("zf_set_callbacks on two threads", [&] {
        race.otherSetting = true;
        EXPECT_EQ(zf_set_callbacks(conn.c, onCommand, nullptr, nullptr), 1);
    });
    // The later of the two settings holds; the connection goes on.
    server.Send(ServerV100(0x0100, Indexed(1)));
    zf_disconnect(conn.c);
}

}  // namespace
}  // namespace test
}  // namespace zf
