// Where Connect goes for each kind of server text: SetServerHost telling
// literals from names, IPv6 literals on ::1, and the racing of a name's two
// families.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/lobby_server.h"
#include "support/pacing.h"
#include "support/recording_listener.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::LobbyServer;
using zf::test::ServerV100;
using zf::test::Wide;

// A whole exchange: a request reaches the server, its reply the listener.
void ExpectExchange(CNetConnection& conn, LobbyServer& server, RecordingListener& listener) {
    conn.AddClientListener(&listener);
    ASSERT_TRUE(conn.Connect()) << "error " << conn.GetLastError();
    ASSERT_TRUE(conn.SendCommand_V100(17, 0, nullptr));
    ASSERT_TRUE(server.WaitForBytes(8));
    EXPECT_EQ(server.Received(), (Bytes{0x01, 0x00, 0x11, 0x00, 0, 0, 0, 0}));
    ASSERT_TRUE(server.Send(ServerV100(0x51, {7})));
    ASSERT_TRUE(listener.WaitForFrames(1));
    EXPECT_EQ(listener.Frames()[0].command, 0x51);
    conn.Disconnect();
}

LobbyServer::ReadPolicy OnIPv6() {
    LobbyServer::ReadPolicy policy;
    policy.ipv6 = true;
    return policy;
}

TEST(Addresses, SetServerHostTellsLiteralsFromNames) {
    const char* const hosts[] = {"127.0.0.1", "localhost"};
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        LobbyServer server;
        RecordingListener listener;
        CNetConnection conn;
        zf::test::ApplyTestPacing(conn);
        conn.SetServerHost(Wide(host).c_str(), server.Port());
        ExpectExchange(conn, server, listener);
    }
    CNetConnection unknown;
    unknown.SetServerHost("no-such-host.invalid", 1);
    EXPECT_FALSE(unknown.Connect());
    EXPECT_EQ(unknown.GetLastError(), zf::plat::kWsaHostNotFound);
}

TEST(Addresses, IPv6LiteralIsReachedOverIPv6) {
    LobbyServer server(OnIPv6());
    if (!server.Listening()) GTEST_SKIP() << "no IPv6 loopback (::1) on this system";
    for (bool decided : {false, true}) {
        SCOPED_TRACE(decided ? "SetServerHost" : "SetServer, literal");
        LobbyServer fresh(OnIPv6());
        RecordingListener listener;
        CNetConnection conn;
        zf::test::ApplyTestPacing(conn);
        if (decided) {
            conn.SetServerHost("::1", fresh.Port());
        } else {
            conn.SetServer(Wide("::1").c_str(), fresh.Port(), false);
        }
        ExpectExchange(conn, fresh, listener);
    }
}

// With racing on, a literal is still one attempt; an IPv6 server refusing
// is reported as for IPv4.
TEST(Addresses, RefusedIPv6ConnectReportsTheWinsockCode) {
    std::uint16_t port = 0;
    {
        LobbyServer probe(OnIPv6());
        if (!probe.Listening()) GTEST_SKIP() << "no IPv6 loopback (::1) on this system";
        port = probe.Port();
    }
    for (bool racing : {false, true}) {
        CNetConnection conn;
        conn.SetAddressRacing(racing);
        conn.SetServer("::1", port, false);
        EXPECT_FALSE(conn.Connect());
        EXPECT_EQ(conn.GetLastError(), zf::plat::kWsaConnRefused);
    }
}

}  // namespace
