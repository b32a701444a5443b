// Handshakes with real SOCKS proxies (Dante, microsocks) on loopback, started
// by scripts/proxies.sh, which exports their ports and credentials. Without
// those variables the suite skips, or fails when ZEFFRAM_REQUIRE_REAL_PROXIES
// is 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/library_environment.h"
#include "support/lobby_server.h"
#include "support/recording_listener.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"
#include "zeffram/zeffram.h"

namespace zf {
namespace test {
namespace {

// Runs a CNetConnection through real SOCKS proxies and checks both relayed traffic and refusals. A
// RealProxy row names the environment variable that holds its port; SetUp reads port and
// credentials into the fixture, and UseProxy hands them to the connection. The tests call UseProxy
// and SetServer before Connect, then judge the outcome from the connection, its listener or the
// LobbyServer behind the proxy.
struct RealProxy {
    const char* name;
    const char* portVariable;
    unsigned char version;
    bool authenticates;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RealProxy; failure messages then show the row's name instead of its raw bytes.
void PrintTo(const RealProxy& proxy, std::ostream* out) {
    *out << proxy.name;
}

// Defined apart because this row and the next go into both parameter arrays below.
const RealProxy kDanteAuthenticating = {"DanteSocks5UserPassword", "ZEFFRAM_DANTE_AUTH_PORT", 5,
                                        true};
const RealProxy kMicrosocks = {"MicrosocksSocks5UserPassword", "ZEFFRAM_MICROSOCKS_PORT", 5, true};
const RealProxy kProxies[] = {
    {"DanteSocks5", "ZEFFRAM_DANTE_PORT", 5, false},
    {"DanteSocks4", "ZEFFRAM_DANTE_PORT", 4, false},
    kDanteAuthenticating,
    kMicrosocks,
};
const RealProxy kAuthenticatingProxies[] = {kDanteAuthenticating, kMicrosocks};

// An unset variable reads as an empty string, so callers test one condition; building a
// std::string from a null pointer would be undefined.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class ThroughRealProxy : public ::testing::TestWithParam<RealProxy> {
  protected:
    void SetUp() override {
        const std::string port = Variable(GetParam().portVariable);
        m_user = Wide(Variable("ZEFFRAM_PROXY_USER"));
        m_password = Wide(Variable("ZEFFRAM_PROXY_PASSWORD"));
        // A missing user counts as not configured only for rows that authenticate, so the open
        // proxies can be tested with a port alone.
        if (port.empty() || (GetParam().authenticates && m_user.empty())) {
            if (Variable("ZEFFRAM_REQUIRE_REAL_PROXIES") == "1") {
                FAIL() << GetParam().portVariable
                       << " is not set: start the proxies with scripts/proxies.sh";
            }
            // FAIL and GTEST_SKIP both return from SetUp and keep the test body from running, so
            // std::stoul below is not given an empty string, on which it would throw.
            GTEST_SKIP() << "real proxies not started (scripts/proxies.sh)";
        }
        m_port = static_cast<unsigned short>(std::stoul(port));
    }

    // Points `connection` at the proxy under test, with `password` when the
    // proxy authenticates.
    void UseProxy(CNetConnection& connection, const zwstring& password) {
        const bool auth = GetParam().authenticates;
        ASSERT_TRUE(connection.UseSocks(GetParam().version, Wide("127.0.0.1").c_str(), m_port,
                                        auth ? m_user.c_str() : nullptr,
                                        auth ? password.c_str() : nullptr));
    }

    unsigned short m_port = 0;
    zwstring m_user;
    zwstring m_password;
};

// Connect through the proxy, one frame each way, Disconnect.
TEST_P(ThroughRealProxy, FullExchangeWithLobbyServer) {
    LobbyServer server;
    // Declared before the connection and so destroyed after it, which keeps the registered
    // listener pointer valid for the connection's whole life.
    RecordingListener listener;
    CNetConnection connection;
    UseProxy(connection, m_password);
    connection.SetServer(Wide(LobbyServer::Host()).c_str(), server.Port(), false);
    connection.AddClientListener(&listener);
    ASSERT_TRUE(connection.Connect());

    unsigned char request[] = {'a', 'b', 'c'};
    ASSERT_TRUE(connection.SendCommand_V100(17, sizeof request, request));
    const Bytes expected = {0x01, 0x00, 17, 0x00, 3, 0, 0, 0, 'a', 'b', 'c'};
    ASSERT_TRUE(server.WaitForBytes(expected.size()));
    EXPECT_EQ(server.Received(), expected);

    ASSERT_TRUE(server.Send(ServerV100(21, {1, 2, 3, 4})));
    ASSERT_TRUE(listener.WaitForFrames(1));
    const std::vector<ReceivedFrame> frames = listener.Frames();
    EXPECT_EQ(frames[0].command, 21);
    EXPECT_EQ(frames[0].payload, Bytes({1, 2, 3, 4}));

    connection.Disconnect();
    EXPECT_TRUE(server.WaitForClientClosed());
    EXPECT_EQ(listener.Resets(), 0);
}

// A SOCKS5 proxy that cannot reach the target answers with a nonzero reply
// code: Connect fails. SOCKS4 success depends on the reply's version byte
// alone, so there Connect succeeds and the proxy then closes the connection.
TEST_P(ThroughRealProxy, ClosedTargetPort) {
    std::uint16_t closedPort = 0;
    // Port 0 lets the system pick a free port; closing the listener again leaves a port number
    // where nothing listens.
    const plat::Socket probe = plat::TcpListenLoopback(0, &closedPort);
    ASSERT_NE(probe, plat::kInvalidSocket);
    plat::SocketClose(probe);

    RecordingListener listener;
    CNetConnection connection;
    UseProxy(connection, m_password);
    connection.SetServer(Wide("127.0.0.1").c_str(), closedPort, false);
    connection.AddClientListener(&listener);
    if (GetParam().version == 5) {
        EXPECT_FALSE(connection.Connect());
    } else {
        ASSERT_TRUE(connection.Connect());
        EXPECT_TRUE(listener.WaitForResets(1));
        connection.Disconnect();
    }
}

// A type of its own lets this suite be instantiated with the authenticating rows alone, while
// SetUp and UseProxy are inherited.
class ThroughAuthenticatingProxy : public ThroughRealProxy {};

TEST_P(ThroughAuthenticatingProxy, WrongPasswordFails) {
    LobbyServer server;
    CNetConnection connection;
    UseProxy(connection, m_password + Wide("-wrong"));
    connection.SetServer(Wide(LobbyServer::Host()).c_str(), server.Port(), false);
    EXPECT_FALSE(connection.Connect());
    // A failed Connect alone would not show that the proxy opened no connection to the target; the
    // client count does.
    EXPECT_EQ(server.ClientCount(), 0u) << "the proxy let the client through";
}

// GoogleTest appends this to the test name, so row names must be unique within an array and free
// of spaces and punctuation.
std::string ProxyName(const ::testing::TestParamInfo<RealProxy>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Proxies, ThroughRealProxy, ::testing::ValuesIn(kProxies), ProxyName);
INSTANTIATE_TEST_SUITE_P(Proxies, ThroughAuthenticatingProxy,
                         ::testing::ValuesIn(kAuthenticatingProxies), ProxyName);

}  // namespace
}  // namespace test
}  // namespace zf
