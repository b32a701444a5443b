// How a failed handshake is reported: Connect fails, the last error keeps
// the value it held before, and GetProxyError tells what went wrong; a
// later opening that does not fail in a handshake clears GetProxyError.
#include <functional>
#include <string>

#include "support/proxy_handshake.h"
#include "zeffram/library.h"

namespace zf {
namespace test {
namespace {

// Gives the connection a last error of its own (a Receive with no socket),
// so that a change to it shows.
int SeedLastError(CNetConnection& connection) {
    unsigned char byte = 0;
    EXPECT_EQ(connection.Receive(&byte, 1), -1);
    EXPECT_NE(connection.GetLastError(), 0);
    return connection.GetLastError();
}

TEST(ProxyFailure, LeavesTheLastErrorAndHasItsOwnCall) {
    struct Case {
        const char* name;
        unsigned char version;
        const char* user;  // with the password "pw"; null: no credentials
        std::function<void(ScriptedProxy&)> script;
    };
    const Bytes auth = {0x01, 0x03, 'u', 's', 'r', 0x02, 'p', 'w'};
    const Case cases[] = {
        {"SOCKS5, no acceptable method (FF)", 5, "usr",
         [](ScriptedProxy& p) {
             p.Expect(4).Reply({0x05, 0xFF});
         }},
        {"SOCKS5, GSSAPI chosen (01)", 5, "usr",
         [](ScriptedProxy& p) {
             p.Expect(4).Reply({0x05, 0x01});
         }},
        {"SOCKS5, user/password chosen without credentials", 5, nullptr,
         [](ScriptedProxy& p) { p.Expect(4).Reply(kChooseUserPassword); }},
        {"SOCKS5, authentication refused", 5, "usr",
         [&auth](ScriptedProxy& p) {
             p.Expect(4).Reply(kChooseUserPassword).Expect(auth.size()).Reply({0x01, 0x01});
         }},
        {"SOCKS5, reply code 01", 5, nullptr,
         [](ScriptedProxy& p) {
             p.Expect(4)
                 .Reply(kChooseNone)
                 .Expect(10)
                 .Reply({0x05, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
         }},
        {"SOCKS5, bound address of type 05", 5, nullptr,
         [](ScriptedProxy& p) {
             p.Expect(4)
                 .Reply(kChooseNone)
                 .Expect(10)
                 .Reply({0x05, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0});
         }},
        {"SOCKS5, closed after the greeting", 5, nullptr,
         [](ScriptedProxy& p) { p.Expect(4).Close(); }},
        {"SOCKS4, reply version 4", 4, nullptr,
         [](ScriptedProxy& p) {
             p.Expect(9).Reply({0x04, 0x5A, 0, 0, 0, 0, 0, 0});
         }},
        {"version 3, no handshake of its own", 3, nullptr, [](ScriptedProxy&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProxy proxy;
        c.script(proxy);
        CNetConnection connection;
        const int before = SeedLastError(connection);
        EXPECT_EQ(connection.GetProxyError(), 0);
        const zwstring user = Wide(c.user ? c.user : "");
        const zwstring password = Wide("pw");
        const Outcome outcome =
            OpenToLiteral(connection, proxy, c.version, c.user ? user.c_str() : nullptr,
                          c.user ? password.c_str() : nullptr);
        EXPECT_FALSE(outcome.connected);
        EXPECT_TRUE(outcome.clientClosed);
        EXPECT_EQ(connection.GetLastError(), before) << "the handshake changed the last error";
        EXPECT_EQ(connection.GetProxyError(), kZefframErrorProxyHandshake);
        EXPECT_STREQ(GetZefframErrorText(connection.GetProxyError()),
                     "20001 proxy handshake failed");
    }
}

// A handshake cut short by the connect time-out: 10060 in both. The next
// opening that gets past the proxy, and one that fails before reaching it,
// leave GetProxyError 0.
TEST(ProxyFailure, TimeOutThenLaterOpenings) {
    ScriptedProxy silent;
    silent.Expect(4);  // and no reply
    CNetConnection connection;
    ASSERT_TRUE(connection.SetConnectTimeout(300));
    EXPECT_FALSE(OpenToLiteral(connection, silent, 5).connected);
    EXPECT_EQ(connection.GetLastError(), 10060);
    EXPECT_EQ(connection.GetProxyError(), 10060);

    ScriptedProxy good;
    good.Expect(4).Reply(kChooseNone).Expect(10).Reply(kConnected);
    EXPECT_TRUE(OpenToLiteral(connection, good, 5).connected);
    EXPECT_EQ(connection.GetProxyError(), 0);

    ScriptedProxy refusing;
    refusing.Expect(4).Reply({0x05, 0xFF});
    EXPECT_FALSE(OpenToLiteral(connection, refusing, 5).connected);
    EXPECT_EQ(connection.GetProxyError(), kZefframErrorProxyHandshake);
    connection.SetServer("lobby.example", 443, false);  // refused before the proxy: 10022
    EXPECT_FALSE(connection.Connect());
    EXPECT_EQ(connection.GetLastError(), 10022);
    EXPECT_EQ(connection.GetProxyError(), 0);
}

}  // namespace
}  // namespace test
}  // namespace zf
