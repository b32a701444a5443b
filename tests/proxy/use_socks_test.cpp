// Proxy settings: UseSocks results and effects, IsDomainName, SetServer while
// a proxy is configured, and the 254-byte limits of the text fields.
#include <string>

#include "support/proxy_handshake.h"

namespace zf {
namespace test {
namespace {

// Checks what UseSocks and SetServer leave behind in a connection, mostly by opening it afterwards
// and reading the bytes a scripted proxy received. UseSocks sets the proxy's address and may store
// credentials; a later SetServer names the target while a proxy is configured, so the order of the
// two calls matters. Several tests call UseSocks twice, the first time only to plant older values,
// and the handshake then shows which of them survived. Text limits are tested at 254 and 255
// bytes, both on CSocksProxy itself and through the connection.
class UseSocks : public ::testing::Test {
  protected:
    // A scripted proxy that completes a SOCKS5 handshake, authenticating
    // with exactly `auth` when that is not empty.
    static void ScriptSocks5(ScriptedProxy& proxy, const Bytes& auth, std::size_t request) {
        // The method choice follows from `auth`, so a client holding other credentials than the
        // test expects shows up as a stalled script or as different bytes.
        proxy.Expect(4).Reply(auth.empty() ? kChooseNone : kChooseUserPassword);
        if (!auth.empty()) {
            proxy.Expect(auth.size()).Reply(kAuthGranted);
        }
        // `request` is only the byte count to wait for; the tests compare the contents themselves.
        proxy.Expect(request).Reply(kConnected);
    }

    // Builds the expected message, for example 0x01, 3, "usr", 2, "pw" for a total of 8 bytes.
    // Each count is cast to one byte, so neither text may exceed 255 bytes.
    static Bytes AuthRequest(const std::string& user, const std::string& password) {
        return Concat({{0x01, static_cast<std::uint8_t>(user.size())},
                       Text(user),
                       {static_cast<std::uint8_t>(password.size())},
                       Text(password)});
    }
};

// Keeps a null argument apart from an empty one, which UseSocks treats differently for passwords.
// The pointer from get() is valid only while this object lives and its text is unchanged.
struct NullableText {
    bool given;
    zwstring text;
    const zwchar* get() const { return given ? text.c_str() : nullptr; }
};

NullableText Given(const char* utf8) {
    return NullableText{true, Wide(utf8)};
}
const NullableText kNull = {false, zwstring()};

TEST_F(UseSocks, Results) {
    struct Case {
        const char* name;
        unsigned char version;
        NullableText host, user, password;
        bool result;
    };
    // Only a real user name with a null password gives false. An empty user name counts as none,
    // so the null password beside it is accepted, and an empty password is accepted as well.
    // Nothing is connected here: true does not mean that the proxy exists or that its version is
    // supported, as the row with version 9 shows.
    const Case cases[] = {
        {"version 0", 0, Given("127.0.0.1"), Given("u"), Given("p"), true},
        {"null host", 5, kNull, Given("u"), Given("p"), true},
        {"empty host", 5, Given(""), Given("u"), Given("p"), true},
        {"no user", 5, Given("127.0.0.1"), kNull, kNull, true},
        {"empty user, null password", 5, Given("127.0.0.1"), Given(""), kNull, true},
        {"user, null password", 5, Given("127.0.0.1"), Given("u"), kNull, false},
        {"user, empty password", 5, Given("127.0.0.1"), Given("u"), Given(""), true},
        {"user and password", 5, Given("127.0.0.1"), Given("u"), Given("p"), true},
        {"SOCKS4", 4, Given("127.0.0.1"), kNull, kNull, true},
        {"unknown version", 9, Given("127.0.0.1"), kNull, kNull, true},
        {"host name", 5, Given("localhost"), kNull, kNull, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNetConnection connection;
        EXPECT_EQ(
            connection.UseSocks(c.version, c.host.get(), 1080, c.user.get(), c.password.get()),
            c.result);
    }
}

// Version 0 and a missing proxy host switch the proxy off: the lobby server
// is reached directly, and no handshake is tried.
TEST_F(UseSocks, ProxyOffConnectsDirectly) {
    struct Case {
        const char* name;
        unsigned char version;
        NullableText host;
    };
    const Case cases[] = {
        {"version 0", 0, Given("127.0.0.1")},
        {"version 0, null host", 0, kNull},
        {"null host", 5, kNull},
        {"empty host", 5, Given("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProxy server;  // plays a lobby server that only listens
        ASSERT_TRUE(server.Start());
        CNetConnection connection;
        // A proxy is configured first, so that the next call really has something to switch off.
        // Were it still in use, Connect would go to port 1 and not to the listening server.
        ASSERT_TRUE(connection.UseSocks(5, Wide("127.0.0.1").c_str(), 1, nullptr, nullptr));
        EXPECT_TRUE(connection.UseSocks(c.version, c.host.get(), 1, nullptr, nullptr));
        // Must come after the switch-off, because until then a SetServer would only fill the
        // proxy's target and not the connection's own address.
        connection.SetServer(Wide("127.0.0.1").c_str(), server.Port(), false);

        const Outcome outcome = Open(connection, server);
        EXPECT_TRUE(outcome.connected);
        // The server has no script and the client no proxy, so a connection with no bytes is the
        // whole exchange.
        EXPECT_TRUE(outcome.sent.empty()) << "no handshake without a proxy";
    }
}

// Switching the proxy off leaves the connection's address at the proxy's
// until SetServer is called again.
TEST_F(UseSocks, SwitchedOffProxyAddressStays) {
    ScriptedProxy proxy;
    CNetConnection connection;
    ASSERT_TRUE(UseScripted(connection, proxy, 5));
    // The null host and port 0 are not taken over as an address: the connection below still
    // reaches the scripted proxy's port, now as if it were the lobby server.
    ASSERT_TRUE(connection.UseSocks(0, nullptr, 0, nullptr, nullptr));

    const Outcome outcome = Open(connection, proxy);
    EXPECT_TRUE(outcome.connected);
    EXPECT_TRUE(outcome.sent.empty());
}

// A user name with a null password: false, yet the proxy is configured and
// the user name is stored; the password field keeps its earlier contents.
TEST_F(UseSocks, NullPasswordKeepsProxyAndStoresUser) {
    {
        SCOPED_TRACE("no earlier password: the handshake runs without authentication");
        ScriptedProxy proxy;
        // An empty `auth` makes the proxy choose no authentication, so the stored user name never
        // appears on the wire in this half.
        ScriptSocks5(proxy, Bytes(), kConnectLiteral.size());
        CNetConnection connection;
        // False comes from the null password alone; the successful handshake below shows that the
        // proxy was configured all the same.
        EXPECT_FALSE(UseScripted(connection, proxy, 5, Wide("usr").c_str(), nullptr));
        connection.SetServer(Wide("192.168.1.10").c_str(), 443, false);
        const Outcome outcome = Open(connection, proxy);
        EXPECT_TRUE(outcome.connected);
        EXPECT_EQ(outcome.sent, Concat({kGreeting, kConnectLiteral}));
    }
    {
        SCOPED_TRACE("earlier password: new user, old password");
        const Bytes auth = AuthRequest("new", "oldpw");
        ScriptedProxy proxy;
        ScriptSocks5(proxy, auth, kConnectLiteral.size());
        CNetConnection connection;
        // Plants "old" and "oldpw". Port 1 is never contacted, since the next UseSocks replaces
        // the address before Connect.
        ASSERT_TRUE(connection.UseSocks(5, Wide("127.0.0.1").c_str(), 1, Wide("old").c_str(),
                                        Wide("oldpw").c_str()));
        EXPECT_FALSE(UseScripted(connection, proxy, 5, Wide("new").c_str(), nullptr));
        connection.SetServer(Wide("192.168.1.10").c_str(), 443, false);
        const Outcome outcome = Open(connection, proxy);
        EXPECT_TRUE(outcome.connected);
        // The mixed pair "new" and "oldpw" proves both halves of the rule at once: the user name
        // was replaced and the password was not.
        EXPECT_EQ(outcome.sent, Concat({kGreeting, auth, kConnectLiteral}));
    }
}

TEST_F(UseSocks, CredentialsPersistAcrossCallsThatGiveNone) {
    const Bytes auth = AuthRequest("usr", "pw");
    ScriptedProxy proxy;
    ScriptSocks5(proxy, auth, kConnectLiteral.size());
    CNetConnection connection;
    ASSERT_TRUE(connection.UseSocks(5, Wide("127.0.0.1").c_str(), 1, Wide("usr").c_str(),
                                    Wide("pw").c_str()));
    // Switching the proxy off does not clear the credentials, and neither does the third call,
    // which passes none. A caller that reuses a connection for another proxy therefore still
    // offers the earlier ones.
    ASSERT_TRUE(connection.UseSocks(0, nullptr, 0, nullptr, nullptr));
    const Outcome outcome = OpenToLiteral(connection, proxy, 5);
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.sent, Concat({kGreeting, auth, kConnectLiteral}));
}

// The version is not checked until after the connection to the proxy is made, so UseSocks accepts
// 9 and the failure only appears in Connect. No script is needed because nothing may be sent.
TEST_F(UseSocks, UnknownVersionReachesProxyAndFails) {
    ScriptedProxy proxy;
    CNetConnection connection;
    const Outcome outcome = OpenToLiteral(connection, proxy, 9);
    EXPECT_FALSE(outcome.connected);
    EXPECT_TRUE(outcome.clientClosed);
    EXPECT_TRUE(outcome.sent.empty());
}

TEST_F(UseSocks, IsDomainName) {
    // The using declaration makes the inherited method callable from the test without changing its
    // access in CNetConnection.
    struct Probe : CNetConnection {
        using CNetConnection::IsDomainName;
    };
    struct Case {
        const char* host;
        bool domain;
    };
    const Case cases[] = {
        {"10.0.0.1", false}, {"999.5.6.7", false}, {"...", false},     {"127.0.0.1", false},
        {"1.2.3", true},     {"1.2.3.4.5", true},  {"a1.2.3.4", true}, {"", true},
        {"1.2.3.4 ", true},  {"localhost", true},  {"1..2.3", false},  {"1.2.3.", false},
    };
    Probe probe;
    for (const Case& c : cases) {
        EXPECT_EQ(probe.IsDomainName(Wide(c.host).c_str()), c.domain) << '"' << c.host << '"';
    }
}

// While a proxy is configured, SetServer (either overload) fills the target
// and leaves the connection's own address and port at the proxy's.
TEST_F(UseSocks, SetServerWithProxyFillsTarget) {
    // Port 99 fits in the low byte, so the high byte before it is 0. These ten bytes also fix the
    // order of the address: 10, 1, 2, 3 as written.
    const Bytes literal = {0x05, 0x01, 0x00, 0x01, 10, 1, 2, 3, 0x00, 99};
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide SetServer" : "ANSI SetServer");
        ScriptedProxy proxy;
        ScriptSocks5(proxy, Bytes(), literal.size());
        CNetConnection connection;
        // Has to precede SetServer, which fills the target only when a proxy is already
        // configured.
        ASSERT_TRUE(UseScripted(connection, proxy, 5));
        if (wide) {
            connection.SetServer(Wide("10.1.2.3").c_str(), 99, false);
        } else {
            connection.SetServer("10.1.2.3", 99, false);
        }

        const Outcome outcome = Open(connection, proxy);
        EXPECT_TRUE(outcome.connected);
        EXPECT_EQ(outcome.sent, Concat({kGreeting, literal}));
    }
}

// A SetServer made before UseSocks is overwritten by the proxy's address and
// sets no target: Connect reaches the proxy and fails before sending.
TEST_F(UseSocks, SetServerBeforeUseSocksGivesNoTarget) {
    ScriptedProxy proxy;
    CNetConnection connection;
    connection.SetServer(Wide("192.168.1.10").c_str(), 443, false);
    // Takes over the address that SetServer had stored and does not move it into the target, so
    // callers must name the server again after this call.
    ASSERT_TRUE(UseScripted(connection, proxy, 5));

    const Outcome outcome = Open(connection, proxy);
    EXPECT_FALSE(outcome.connected);
    EXPECT_TRUE(outcome.clientClosed);
    EXPECT_TRUE(outcome.sent.empty());
}

TEST_F(UseSocks, FieldSettersRefuseLongerThan254Bytes) {
    // The limit is in bytes without the terminator. A null user name is refused, whereas an empty
    // password is a valid value for the field.
    const std::string longest(254, 'x');
    const std::string tooLong(255, 'x');
    CSocksProxy proxy;
    EXPECT_TRUE(proxy.SetUser(longest.c_str()));
    EXPECT_FALSE(proxy.SetUser(tooLong.c_str()));
    EXPECT_FALSE(proxy.SetUser(nullptr));
    EXPECT_TRUE(proxy.SetPassword(""));
    EXPECT_TRUE(proxy.SetPassword(longest.c_str()));
    EXPECT_FALSE(proxy.SetPassword(tooLong.c_str()));
    EXPECT_TRUE(proxy.SetTarget(longest.c_str(), CSocksProxy::kKindDomain, 80));
    EXPECT_FALSE(proxy.SetTarget(tooLong.c_str(), CSocksProxy::kKindDomain, 80));
}

TEST_F(UseSocks, CredentialsUpTo254BytesGoOutWhole) {
    const std::string user(254, 'u');
    const std::string password(254, 'p');
    const Bytes auth = AuthRequest(user, password);
    // 1 + 1 + 254 + 1 + 254 = 511 bytes, which guards the test's own message before it is used as
    // the script's byte count.
    ASSERT_EQ(auth.size(), 511u);
    ScriptedProxy proxy;
    ScriptSocks5(proxy, auth, kConnectLiteral.size());
    CNetConnection connection;
    const Outcome outcome =
        OpenToLiteral(connection, proxy, 5, Wide(user).c_str(), Wide(password).c_str());
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.sent, Concat({kGreeting, auth, kConnectLiteral}));
}

// A credential longer than 254 bytes is refused, never cut: UseSocks returns
// false and the proxy stays configured. A refused user name leaves both
// fields as they were; a refused password leaves the new user name stored
// and the old password.
TEST_F(UseSocks, CredentialsLongerThan254BytesAreRefused) {
    // `user` and `password` go into the second UseSocks call; `sentUser` and `sentPassword` are
    // what the handshake must carry afterwards.
    struct Case {
        const char* name;
        std::string user, password;
        std::string sentUser, sentPassword;
    };
    const std::string tooLong(255, 'z');
    // In the first row "pw" is acceptable by itself but is still not stored, because the refused
    // user name ends the update. In the second row the user name is stored before the password is
    // refused, which leaves "new" with "oldpw".
    const Case cases[] = {
        {"user name", tooLong, "pw", "old", "oldpw"},
        {"password", "new", tooLong, "new", "oldpw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes auth = AuthRequest(c.sentUser, c.sentPassword);
        ScriptedProxy proxy;
        ScriptSocks5(proxy, auth, kConnectLiteral.size());
        CNetConnection connection;
        ASSERT_TRUE(connection.UseSocks(5, Wide("127.0.0.1").c_str(), 1, Wide("old").c_str(),
                                        Wide("oldpw").c_str()));
        EXPECT_FALSE(
            UseScripted(connection, proxy, 5, Wide(c.user).c_str(), Wide(c.password).c_str()));
        connection.SetServer(Wide("192.168.1.10").c_str(), 443, false);

        const Outcome outcome = Open(connection, proxy);
        EXPECT_TRUE(outcome.connected);
        EXPECT_EQ(outcome.sent, Concat({kGreeting, auth, kConnectLiteral}));
    }
}

// Non-ASCII credentials: the ANSI form may take more bytes than the text has
// code units; it is used whole up to 254 bytes and refused beyond.
TEST_F(UseSocks, NonAsciiCredentialsUseTheirWholeAnsiForm) {
    std::string eAcute100, eAcute128;
    // How many bytes these become depends on the ANSI code page. With one byte per character both
    // texts fit, at 100 and 128; with UTF-8 they take 200 and 256, so the second is refused.
    for (int i = 0; i < 100; ++i) eAcute100 += "\xC3\xA9";  // U+00E9
    for (int i = 0; i < 128; ++i) eAcute128 += "\xC3\xA9";
    // The first literal is split because a hex escape takes in every hex digit that follows: the
    // "b" and "e" of "ber" would otherwise become part of \xBC.
    const std::string cases[] = {
        "\xC3\xBC"
        "ber",
        eAcute100, eAcute128, "\xE6\x97\xA5"};
    for (const std::string& utf8 : cases) {
        const zwstring user = Wide(utf8);
        // The expected bytes come from the same conversion on the running system, so the test does
        // not depend on one code page.
        const std::string ansi = Ansi(user);
        SCOPED_TRACE(::testing::Message()
                     << user.size() << " code units, " << ansi.size() << " ANSI bytes");
        // An empty result would be taken as no user name at all and would test something else.
        ASSERT_FALSE(ansi.empty());
        const bool fits = ansi.size() <= 254;
        // A refused user name leaves "old" in place. The password is "pw" in both calls, so it is
        // the same either way.
        const Bytes auth = AuthRequest(fits ? ansi : "old", "pw");
        ScriptedProxy proxy;
        ScriptSocks5(proxy, auth, kConnectLiteral.size());
        CNetConnection connection;
        ASSERT_TRUE(connection.UseSocks(5, Wide("127.0.0.1").c_str(), 1, Wide("old").c_str(),
                                        Wide("pw").c_str()));
        EXPECT_EQ(UseScripted(connection, proxy, 5, user.c_str(), Wide("pw").c_str()), fits);
        connection.SetServer(Wide("192.168.1.10").c_str(), 443, false);

        const Outcome outcome = Open(connection, proxy);
        EXPECT_TRUE(outcome.connected);
        EXPECT_EQ(outcome.sent, Concat({kGreeting, auth, kConnectLiteral}));
    }
}

TEST_F(UseSocks, TargetHostUpTo254BytesGoesOutWhole) {
    const std::string host(254, 'h');
    // The count byte is 254 and the whole request 4 + 1 + 254 + 2 = 261 bytes, so the client's
    // buffer must hold a good deal more than the name itself.
    const Bytes request = Concat({{0x05, 0x01, 0x00, 0x03, 254}, Text(host), {0x00, 0x50}});
    ScriptedProxy proxy;
    ScriptSocks5(proxy, Bytes(), request.size());
    CNetConnection connection;
    ASSERT_TRUE(UseScripted(connection, proxy, 5));
    connection.SetServer(Wide(host).c_str(), 80, true);

    const Outcome outcome = Open(connection, proxy);
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.sent, Concat({kGreeting, request}));
}

// A target host that does not fit replaces the earlier target by none:
// Connect fails without sending anything rather than reach the old target.
TEST_F(UseSocks, TargetHostLongerThan254BytesMakesConnectFail) {
    const std::string host(255, 'h');
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide SetServer" : "ANSI SetServer");
        ScriptedProxy proxy;
        // Ten bytes is the size of a request for "abc": 4 + 1 + 3 + 2. If the old target survived,
        // the script would run to its end and Connect would succeed, so the test would notice.
        ScriptSocks5(proxy, Bytes(), 10);
        CNetConnection connection;
        ASSERT_TRUE(UseScripted(connection, proxy, 5));
        // Stores a valid target first, which the overlong host must remove and not merely fail to
        // replace.
        connection.SetServer("abc", 80, true);
        if (wide) {
            connection.SetServer(Wide(host).c_str(), 80, true);
        } else {
            connection.SetServer(host.c_str(), 80, true);
        }

        const Outcome outcome = Open(connection, proxy);
        EXPECT_FALSE(outcome.connected);
        EXPECT_TRUE(outcome.clientClosed);
        EXPECT_TRUE(outcome.sent.empty());
    }
}

}  // namespace
}  // namespace test
}  // namespace zf
