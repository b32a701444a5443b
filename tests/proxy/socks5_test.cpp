// SOCKS5 handshakes against a scripted proxy: the bytes the client sends and
// how it takes every kind of reply.
#include <string>
#include <vector>

#include "support/proxy_handshake.h"
#include "zeffram/library.h"

namespace zf {
namespace test {
namespace {

// Drives CNetConnection through SOCKS5 handshakes with a scripted proxy and checks both directions
// of the exchange. The stages run in a fixed order: a four-byte greeting, the proxy's method
// choice, user and password if that choice asks for them, then the CONNECT request and its reply.
// Each script waits for the byte count of one stage before it answers, so a wrong length stalls
// the handshake. The recorded bytes then show how far the client went, which is how the failing
// cases prove that it stopped at the right stage.
class Socks5 : public ::testing::Test {};

// The ten bytes are a four-byte head, four address bytes and two port bytes, with the port's high
// byte first: 443 is 0x01 0xBB.
TEST_F(Socks5, LiteralTargetSendsGreetingThenTenByteConnect) {
    ScriptedProxy proxy;
    proxy.Expect(4).Reply(kChooseNone).Expect(10).Reply(kConnected);
    CNetConnection connection;
    const Outcome outcome = OpenToLiteral(connection, proxy, 5);
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.sent, Concat({kGreeting, kConnectLiteral}));
}

TEST_F(Socks5, DomainTargetIsSentForTheProxyToResolve) {
    // Address type 3 is followed by a count and the name without a terminator: 3, then "abc", then
    // port 80 as 0x00 0x50. That makes 4 + 1 + 3 + 2 = 10 bytes, and the name is never turned into
    // an address on this side.
    const Bytes request = {0x05, 0x01, 0x00, 0x03, 0x03, 0x61, 0x62, 0x63, 0x00, 0x50};
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide SetServer" : "ANSI SetServer");
        ScriptedProxy proxy;
        proxy.Expect(4).Reply(kChooseNone).Expect(request.size()).Reply(kConnected);
        CNetConnection connection;
        ASSERT_TRUE(UseScripted(connection, proxy, 5));
        if (wide) {
            connection.SetServer(Wide("abc").c_str(), 80, true);
        } else {
            connection.SetServer("abc", 80, true);
        }

        const Outcome outcome = Open(connection, proxy);
        EXPECT_TRUE(outcome.connected);
        EXPECT_EQ(outcome.sent, Concat({kGreeting, request}));
    }
}

// An IPv6 literal goes as address type 4 with its 16 bytes, whether the
// caller says it is a literal or SetServerHost decides.
TEST_F(Socks5, IPv6TargetIsSentAsAddressType4) {
    // The "::" in 2001:db8::1 stands for a run of zero bytes, which must be written out in full: 4
    // + 16 + 2 = 22 bytes in all.
    const Bytes request = {0x05, 0x01, 0x00, 0x04, 0x20, 0x01, 0x0D, 0xB8, 0,    0,    0,
                           0,    0,    0,    0,    0,    0,    0,    0,    0x01, 0x01, 0xBB};
    for (bool decided : {false, true}) {
        SCOPED_TRACE(decided ? "SetServerHost" : "SetServer, literal");
        ScriptedProxy proxy;
        proxy.Expect(4).Reply(kChooseNone).Expect(request.size()).Reply(kConnected);
        CNetConnection connection;
        ASSERT_TRUE(UseScripted(connection, proxy, 5));
        if (decided) {
            // This call has no flag for the kind of host, so the colon form must be recognised
            // from the text alone.
            connection.SetServerHost(Wide("2001:db8::1").c_str(), 443);
        } else {
            connection.SetServer("2001:db8::1", 443, false);
        }
        const Outcome outcome = Open(connection, proxy);
        EXPECT_TRUE(outcome.connected);
        EXPECT_EQ(outcome.sent, Concat({kGreeting, request}));
    }
}

// A proxy at an IPv6 address, given as a literal or decided by UseSocks,
// is reached over IPv6; the handshake is the same.
TEST_F(Socks5, ProxyAtAnIPv6AddressIsReached) {
    ScriptedProxy proxy;
    proxy.Expect(4).Reply(kChooseNone).Expect(kConnectLiteral.size()).Reply(kConnected);
    // The proxy is started by hand here, because a system without IPv6 should skip the test and
    // not fail it. It must also be running before Port() is asked for below.
    if (!proxy.Start(true)) GTEST_SKIP() << "no IPv6 loopback (::1) on this system";
    CNetConnection connection;
    ASSERT_TRUE(connection.UseSocks(5, Wide("::1").c_str(), proxy.Port(), nullptr, nullptr));
    connection.SetServer(kLiteralTarget, 443, false);
    const Outcome outcome = Open(connection, proxy);
    EXPECT_TRUE(outcome.connected) << "error " << connection.GetLastError();
    EXPECT_EQ(outcome.sent, Concat({kGreeting, kConnectLiteral}));
}

TEST_F(Socks5, UserPasswordRequestCarriesCountsAndTexts) {
    // Each text has its own one-byte count and no terminator: 1 + 1 + 3 + 1 + 5 = 11 bytes. The
    // leading 0x01 is the version of this sub-negotiation, not the SOCKS version.
    const Bytes auth = {0x01, 0x03, 'u', 's', 'r', 0x05, 'p', 'a', 's', 's', '5'};
    ScriptedProxy proxy;
    proxy.Expect(4).Reply(kChooseUserPassword).Expect(auth.size()).Reply(kAuthGranted);
    proxy.Expect(10).Reply(kConnected);
    CNetConnection connection;
    const Outcome outcome =
        OpenToLiteral(connection, proxy, 5, Wide("usr").c_str(), Wide("pass5").c_str());
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.sent, Concat({kGreeting, auth, kConnectLiteral}));
}

// The proxy's method choice against the credentials the client holds.
TEST_F(Socks5, MethodChoice) {
    struct Case {
        const char* name;
        unsigned char method;
        const char* user;      // null: none given
        const char* password;  // null: none given
        bool connects;
    };
    // Method 2 succeeds only when both texts are present and not empty. The methods the greeting
    // did not offer, 1 and 3, fail with or without credentials, and so does 0xFF. Credentials the
    // proxy does not ask for do no harm.
    const Case cases[] = {
        {"no authentication", 0x00, nullptr, nullptr, true},
        {"no authentication, credentials unused", 0x00, "usr", "pw", true},
        {"user/password", 0x02, "usr", "pw", true},
        {"user/password without credentials", 0x02, nullptr, nullptr, false},
        {"user/password without password", 0x02, "usr", nullptr, false},
        {"user/password with empty password", 0x02, "usr", "", false},
        {"no acceptable method", 0xFF, "usr", "pw", false},
        {"GSSAPI", 0x01, "usr", "pw", false},
        {"unassigned method", 0x03, nullptr, nullptr, false},
    };
    const Bytes auth = {0x01, 0x03, 'u', 's', 'r', 0x02, 'p', 'w'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // True only for the "usr" and "pw" case with method 2, the one row that has an
        // authentication stage to script.
        const bool authenticates = c.method == 0x02 && c.connects;
        ScriptedProxy proxy;
        proxy.Expect(4).Reply({0x05, c.method});
        // Failing rows get no further script, so the proxy never grants anything after its method
        // choice.
        if (c.connects) {
            if (authenticates) {
                proxy.Expect(auth.size()).Reply(kAuthGranted);
            }
            proxy.Expect(10).Reply(kConnected);
        }
        CNetConnection connection;
        // The converted texts need names of their own: the pointers passed below would dangle if
        // they came from temporaries that ended before the call. Null and empty stay distinct,
        // since they are separate rows in the table.
        const zwstring user = c.user ? Wide(c.user) : zwstring();
        const zwstring password = c.password ? Wide(c.password) : zwstring();
        // The result is deliberately not asserted. With a user name and a null password UseSocks
        // returns false but still configures the proxy, and that row has to go on to the
        // handshake.
        UseScripted(connection, proxy, 5, c.user ? user.c_str() : nullptr,
                    c.password ? password.c_str() : nullptr);
        connection.SetServer(Wide("192.168.1.10").c_str(), 443, false);

        const Outcome outcome = Open(connection, proxy);
        EXPECT_EQ(outcome.connected, c.connects);
        EXPECT_TRUE(outcome.clientClosed);
        if (!c.connects) {
            // The client must not send a CONNECT, nor half an authentication, once it finds that
            // it cannot meet the chosen method.
            EXPECT_EQ(outcome.sent, kGreeting) << "nothing may follow the greeting";
            EXPECT_EQ(connection.GetProxyError(), kZefframErrorProxyHandshake)
                << "a failed handshake has the library's own number";
        } else if (authenticates) {
            EXPECT_EQ(outcome.sent, Concat({kGreeting, auth, kConnectLiteral}));
        } else {
            EXPECT_EQ(outcome.sent, Concat({kGreeting, kConnectLiteral}));
        }
    }
}

TEST_F(Socks5, AuthenticationStatus) {
    struct Case {
        Bytes reply;
        bool connects;
    };
    // Only the second byte decides: 0 grants, and 1, 2 and 0xFF all refuse.
    const Case cases[] = {
        {{0x01, 0x00}, true},  {{0x05, 0x00}, true},  // the version byte is not examined
        {{0x01, 0x01}, false}, {{0x01, 0x02}, false}, {{0x01, 0xFF}, false},
    };
    const Bytes auth = {0x01, 0x01, 'u', 0x01, 'p'};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reply));
        ScriptedProxy proxy;
        proxy.Expect(4).Reply(kChooseUserPassword).Expect(auth.size()).Reply(c.reply);
        // After a refusal the client should send nothing more, so the CONNECT stage is scripted
        // only for granted rows.
        if (c.connects) {
            proxy.Expect(10).Reply(kConnected);
        }
        CNetConnection connection;
        const Outcome outcome =
            OpenToLiteral(connection, proxy, 5, Wide("u").c_str(), Wide("p").c_str());
        EXPECT_EQ(outcome.connected, c.connects);
        EXPECT_EQ(outcome.sent, c.connects ? Concat({kGreeting, auth, kConnectLiteral})
                                           : Concat({kGreeting, auth}));
    }
}

// CONNECT replies, whole or in pieces (sent with pauses in between), and
// replies that the proxy cuts off by closing.
TEST_F(Socks5, ConnectReply) {
    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
        bool closeAfter;
        bool connects;
    };
    const Bytes ipv6(16, 0xAB);
    // How long a reply is depends on its fourth byte. Type 1 gives 4 + 4 + 2 = 10 bytes, type 4
    // gives 4 + 16 + 2 = 22, and type 3 gives 4 + 1 + n + 2, so an empty name takes 7 and "proxy"
    // takes 12. The "IPv6 read as if IPv4" row sends ten bytes marked as type 4: a client that
    // assumed the IPv4 length would accept it, while the right one still waits for twelve more
    // when the proxy closes.
    const Case cases[] = {
        {"IPv4 bound address", {kConnected}, false, true},
        {"version and reserved bytes not examined",
         {{0x00, 0x00, 0xEE, 0x01, 0, 0, 0, 0, 0, 0}},
         false,
         true},
        {"empty bound name", {{0x05, 0x00, 0x00, 0x03, 0x00, 0x12, 0x34}}, false, true},
        {"bound name",
         {Concat({{0x05, 0x00, 0x00, 0x03, 0x05}, Text("proxy"), {0, 80}})},
         false,
         true},
        {"IPv6 bound address", {Concat({{0x05, 0x00, 0x00, 0x04}, ipv6, {0, 80}})}, false, true},
        {"general failure", {{0x05, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0}}, false, false},
        {"connection refused", {{0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0}}, false, false},
        {"host unreachable", {{0x05, 0x04, 0x00, 0x03, 0x03, 'a', 'b', 'c', 0, 80}}, false, false},
        {"address type 0", {{0x05, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0}}, false, false},
        {"address type 2", {{0x05, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0}}, false, false},
        {"address type 5", {{0x05, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0}}, false, false},
        {"split into pieces",
         {{0x05}, {0x00, 0x00}, {0x01, 0x7F}, {0x00, 0x00, 0x01, 0x1F}, {0x90}},
         false,
         true},
        {"bound name split",
         {{0x05, 0x00, 0x00, 0x03}, {0x02}, {'h'}, {'i', 0x00}, {0x50}},
         false,
         true},
        {"IPv6 in pieces",
         {Concat({{0x05, 0x00, 0x00, 0x04}, Bytes(7, 1)}), Concat({Bytes(9, 2), {0}}), {80}},
         false,
         true},
        {"closed after the head", {{0x05, 0x00, 0x00}}, true, false},
        {"closed in the address", {{0x05, 0x00, 0x00, 0x01, 0x7F, 0x00}}, true, false},
        {"closed in the port",
         {{0x05, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01, 0x1F}},
         true,
         false},
        {"IPv6 read as if IPv4", {{0x05, 0x00, 0x00, 0x04, 1, 2, 3, 4, 0, 80}}, true, false},
        {"IPv6 without the last port byte",
         {Concat({{0x05, 0x00, 0x00, 0x04}, ipv6, {0}})},
         true,
         false},
        {"bound name cut short", {{0x05, 0x00, 0x00, 0x03, 0x05, 'p', 'r'}}, true, false},
        {"closed before any reply", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProxy proxy;
        proxy.Expect(4).Reply(kChooseNone).Expect(10).ReplyInPieces(c.pieces, 30);
        // Only the truncated replies close. Left open, they would test the handshake's time limit
        // and not the handling of a lost connection.
        if (c.closeAfter) {
            proxy.Close();
        }
        CNetConnection connection;
        const Outcome outcome = OpenToLiteral(connection, proxy, 5);
        EXPECT_EQ(outcome.connected, c.connects);
        // The request is complete before any of these replies starts, so the bytes sent are the
        // same for success and failure.
        EXPECT_EQ(outcome.sent, Concat({kGreeting, kConnectLiteral}));
    }
}

TEST_F(Socks5, EveryReplyMayArriveInPieces) {
    ScriptedProxy proxy;
    // Splits the method choice, the authentication status and the CONNECT reply in one handshake,
    // so no stage may take a single short read for the whole message. The last reply comes as 2 +
    // 4 + 3 + 1 = 10 bytes.
    proxy.Expect(4).ReplyInPieces({{0x05}, {0x02}}, 30);
    proxy.Expect(5).ReplyInPieces({{0x01}, {0x00}}, 30);
    proxy.Expect(10).ReplyInPieces({{0x05, 0x00}, {0x00, 0x01, 1, 2}, {3, 4, 0}, {80}}, 30);
    CNetConnection connection;
    const Outcome outcome =
        OpenToLiteral(connection, proxy, 5, Wide("u").c_str(), Wide("p").c_str());
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.sent.size(), 4u + 5u + 10u);
}

// A proxy that accepts and then says nothing: Connect gives up by itself
// (the handshake has a time limit), and it is the client that closes.
TEST_F(Socks5, SilentProxyMakesConnectFail) {
    ScriptedProxy proxy;
    // The script ends without a reply or a close, so the client gets neither data nor an end of
    // stream and only its own time limit can end the wait.
    proxy.Expect(4);
    CNetConnection connection;
    const Outcome outcome = OpenToLiteral(connection, proxy, 5);
    EXPECT_FALSE(outcome.connected);
    EXPECT_TRUE(outcome.clientClosed) << "the client waited until the proxy gave up";
    EXPECT_EQ(outcome.sent, kGreeting);
}

}  // namespace
}  // namespace test
}  // namespace zf
