// Groups through the C interface: connections of one group exchange frames
// through their inboxes, and the group's end closes them without a reset.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capi/capi_fixture.h"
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

}  // namespace
}  // namespace test
}  // namespace zf
