// SOCKS4 handshakes against a scripted proxy.
#include <cstring>
#include <vector>

#include "support/proxy_handshake.h"
#include "zeffram/library.h"

namespace zf {
namespace test {
namespace {

// Runs CNetConnection as a SOCKS4 client against a proxy that plays a fixed script, and compares
// what the client sent and whether it connected. Each test writes the script first, then
// configures the connection and opens it, since the proxy can only answer steps it already knows.
// A reply passes here when its first byte is 0 and eight bytes arrive, whatever its second byte
// holds.
class Socks4 : public ::testing::Test {};

// CONNECT to 192.168.1.10:443 with an empty user id.
const Bytes kRequestLiteral = {0x04, 0x01, 0x01, 0xBB, 0xC0, 0xA8, 0x01, 0x0A, 0x00};

TEST_F(Socks4, Reply) {
    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
        bool closeAfter;
        bool connects;
    };
    // The pieces of the split reply add up to 1 + 2 + 4 + 1 = 8 bytes, while the cut one stops at
    // seven and must fail.
    const Case cases[] = {
        {"granted", {{0x00, 0x5A, 0x01, 0xBB, 0xC0, 0xA8, 0x01, 0x0A}}, false, true},
        {"rejected code, version 0", {{0x00, 0x5B, 0, 0, 0, 0, 0, 0}}, false, true},
        {"any result code", {{0x00, 0x00, 0, 0, 0, 0, 0, 0}}, false, true},
        {"reply version 4", {{0x04, 0x5A, 0, 0, 0, 0, 0, 0}}, false, false},
        {"reply version 1", {{0x01, 0x5A, 0, 0, 0, 0, 0, 0}}, false, false},
        {"in pieces", {{0x00}, {0x5A, 0x00}, {0x50, 0x7F, 0x00, 0x00}, {0x01}}, false, true},
        {"closed after seven bytes", {{0x00, 0x5A, 0x00, 0x50, 0x7F, 0x00, 0x00}}, true, false},
        {"closed before any reply", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProxy proxy;
        proxy.Expect(kRequestLiteral.size()).ReplyInPieces(c.pieces, 30);
        // Closing ends the wait for bytes that never come.
        if (c.closeAfter) {
            proxy.Close();
        }
        CNetConnection connection;
        const Outcome outcome = OpenToLiteral(connection, proxy, 4);
        EXPECT_EQ(outcome.connected, c.connects);
        // Holds for failing cases too, because the request leaves before the reply is read.
        EXPECT_EQ(outcome.sent, kRequestLiteral);
    }
}

TEST_F(Socks4, CredentialsPlayNoPart) {
    ScriptedProxy proxy;
    proxy.Expect(kRequestLiteral.size()).Reply({0x00, 0x5A, 0, 0, 0, 0, 0, 0});
    CNetConnection connection;
    const Outcome outcome =
        OpenToLiteral(connection, proxy, 4, Wide("usr").c_str(), Wide("pw").c_str());
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.sent, kRequestLiteral);
}

// SOCKS4 carries only addresses: a domain target is resolved by the client.
TEST_F(Socks4, DomainTargetIsResolvedHere) {
    std::uint32_t localhost = 0;
    ASSERT_TRUE(zf::plat::ResolveIPv4("localhost", &localhost));
    Bytes request = {0x04, 0x01, 0x00, 0x50, 0, 0, 0, 0, 0x00};
    // Bytes 4 to 7 hold the address exactly as ResolveIPv4 stored it, so it must already be in
    // network order.
    std::memcpy(&request[4], &localhost, 4);

    ScriptedProxy proxy;
    proxy.Expect(request.size()).Reply({0x00, 0x5A, 0, 0, 0, 0, 0, 0});
    CNetConnection connection;
    ASSERT_TRUE(UseScripted(connection, proxy, 4));
    connection.SetServer(Wide("localhost").c_str(), 80, true);

    const Outcome outcome = Open(connection, proxy);
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.sent, request);
}

TEST_F(Socks4, DomainTargetThatDoesNotResolveSendsNothing) {
    ScriptedProxy proxy;
    // A full grant is scripted, so only the failed lookup can stop the connection.
    proxy.Expect(kRequestLiteral.size()).Reply({0x00, 0x5A, 0, 0, 0, 0, 0, 0});
    CNetConnection connection;
    ASSERT_TRUE(UseScripted(connection, proxy, 4));
    connection.SetServer(Wide("no-such-host.invalid").c_str(), 80, true);

    const Outcome outcome = Open(connection, proxy);
    EXPECT_FALSE(outcome.connected);
    EXPECT_TRUE(outcome.clientClosed) << "the proxy was reached and then left";
    EXPECT_TRUE(outcome.sent.empty());
    EXPECT_EQ(connection.GetLastError(), kZefframErrorProxyHandshake);
}

}  // namespace
}  // namespace test
}  // namespace zf
