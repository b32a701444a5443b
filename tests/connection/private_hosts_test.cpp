// Names with IPv6 addresses, from a hosts file of the test's own: private_hosts.sh
// runs these tests in a private mount namespace where zeffram-dual.test has
// 127.0.0.1 and ::1 and zeffram-v6only.test has ::1 only. Anywhere else the
// names do not resolve and the tests skip. In each case one family has a
// server and the other refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "support/lobby_server.h"
#include "support/pacing.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::LobbyServer;

const char* const kDual = "zeffram-dual.test";
const char* const kIPv6Only = "zeffram-v6only.test";

// The families the name resolves to here: 4, 6, or 10 for both.
int Families(const char* name) {
    std::vector<zf::plat::NetAddress> all;
    if (zf::plat::ResolveAll(name, &all) != 0) return 0;
    bool v4 = false, v6 = false;
    for (const zf::plat::NetAddress& a : all) (a.family == 4 ? v4 : v6) = true;
    return (v4 ? 4 : 0) + (v6 ? 6 : 0);
}

// Under private_hosts.sh (ZEFFRAM_PRIVATE_HOSTS set) names that do not
// resolve are a failure, elsewhere a reason to skip.
#define SKIP_WITHOUT_PRIVATE_HOSTS()                                                       \
    if (Families(kDual) != 10 || Families(kIPv6Only) != 6) {                               \
        ASSERT_EQ(std::getenv("ZEFFRAM_PRIVATE_HOSTS"), nullptr)                           \
            << "the private hosts file does not give the names both families";             \
        GTEST_SKIP() << "needs the private hosts file: tests/connection/private_hosts.sh " \
                        "(as root, for unshare -m)";                                       \
    }

LobbyServer::ReadPolicy Listening(bool ipv6) {
    LobbyServer::ReadPolicy policy;
    policy.ipv6 = ipv6;
    return policy;
}

TEST(PrivateHosts, NameWithIPv6OnlyIsReachedOverIPv6) {
    SKIP_WITHOUT_PRIVATE_HOSTS();
    LobbyServer server(Listening(true));
    ASSERT_TRUE(server.Listening());
    CNetConnection conn;
    zf::test::ApplyTestPacing(conn);
    conn.SetServer(kIPv6Only, server.Port(), true);
    ASSERT_TRUE(conn.Connect()) << "error " << conn.GetLastError();
    ASSERT_TRUE(conn.SendCommand_V100(17, 0, nullptr));
    EXPECT_TRUE(server.WaitForBytes(8));
    conn.Disconnect();
}

// A dual name goes to its IPv4 address unless racing is on; racing reaches
// whichever family answers. (The other family's port is the same number,
// with nothing listening on it.)
TEST(PrivateHosts, DualNameUsesIPv4UnlessRacing) {
    SKIP_WITHOUT_PRIVATE_HOSTS();
    struct Case {
        const char* name;
        bool serverOnIPv6;
        bool racing;
        bool reached;
    };
    const Case cases[] = {
        {"server on IPv4", false, false, true},
        {"server on IPv4, racing (IPv6 refused first)", false, true, true},
        {"server on IPv6 only: IPv4 is refused", true, false, false},
        {"server on IPv6 only, racing", true, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LobbyServer server(Listening(test.serverOnIPv6));
        ASSERT_TRUE(server.Listening());
        CNetConnection conn;
        zf::test::ApplyTestPacing(conn);
        conn.SetAddressRacing(test.racing);
        conn.SetServer(kDual, server.Port(), true);
        EXPECT_EQ(conn.Connect(), test.reached) << "error " << conn.GetLastError();
        if (test.reached) {
            EXPECT_TRUE(server.WaitForClients(1));
            conn.Disconnect();
        } else {
            EXPECT_EQ(conn.GetLastError(), zf::plat::kWsaConnRefused);
        }
    }
}

}  // namespace
