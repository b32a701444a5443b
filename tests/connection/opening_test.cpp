// Opening a connection: Connect goes only where the caller asked (names that
// do not resolve, 0.0.0.0), gives up at its time-out, and ends promptly when
// the connection is closed or destroyed on another thread meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/point_at.h"
#include "support/test_os.h"
#include "support/unanswered_address.h"
#include "support/wait.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::LobbyServer;
using zf::test::PointAt;
using zf::test::UnansweredAddress;
using zf::test::WaitUntil;
using zf::test::Wide;
typedef CNetConnectionTestPeer Peer;
typedef std::chrono::steady_clock Clock;

// Queues a Login, whose credential digests must reach no server by mistake;
// returns the bytes it queued.
unsigned int QueueLogin(CNetConnection& c) {
    const unsigned int before = Peer::QueuedBytes(c);
    EXPECT_TRUE(c.Login(Wide("alice").c_str(), Wide("secret").c_str(), Wide("second").c_str()));
    return Peer::QueuedBytes(c) - before;
}

void UseProxy(CNetConnection& c, const char* host, unsigned short port) {
    ASSERT_TRUE(c.UseSocks(5, Wide(host).c_str(), port, Wide("proxyuser").c_str(),
                           Wide("proxypass").c_str()));
    c.SetServer("lobby.example", 7000, true);
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// With isDomainName false the address field holds what inet_addr gives for
// the text: the address in network byte order, or INADDR_NONE for a text
// that is no dotted IPv4 address (which Connect then refuses, above).
TEST(Opening, LiteralFlagStoresWhatTheConversionGives) {
    struct Case {
        const char* text;
        unsigned int field;
    };
    const unsigned char loopback[4] = {127, 0, 0, 1};
    unsigned int network = 0;
    std::memcpy(&network, loopback, 4);
    const Case cases[] = {
        {"127.0.0.1", network}, {"255.255.255.255", 0xFFFFFFFFu}, {"localhost", 0xFFFFFFFFu},
        {"", 0xFFFFFFFFu},      {"1.2.3.4.5", 0xFFFFFFFFu},       {"::1", 0xFFFFFFFFu},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        for (bool wide : {false, true}) {
            CNetConnection c;
            if (wide) {
                c.SetServer(Wide(test.text).c_str(), 7000, false);
            } else {
                c.SetServer(test.text, 7000, false);
            }
            EXPECT_EQ(Peer::ServerAddress(c), test.field);
        }
    }
}

// Every case aims the connection where nothing may be reached, with a local
// listener on the port it names (on Linux a connect to 0.0.0.0 would reach
// it). Connect must fail at once, and the listener's first client must be
// the later, deliberate connection, carrying the Login as its first bytes.
TEST(Opening, GoesNowhereWhenTheAddressIsUnknownOrEmpty) {
    struct Case {
        const char* name;
        std::function<void(CNetConnection&, unsigned short)> aim;
        int error;
    };
    const Case cases[] = {
        {"server name that does not resolve",
         [](CNetConnection& c, unsigned short port) {
             c.SetServer("no-such-host.invalid", port, true);
         },
         zf::plat::kWsaHostNotFound},
        {"100,000-character server name",
         [](CNetConnection& c, unsigned short port) {
             c.SetServer(std::string(100000, 'a').c_str(), port, true);
         },
         zf::plat::kWsaHostNotFound},
        {"a name that resolved, then one that does not (wide text)",
         [](CNetConnection& c, unsigned short port) {
             c.SetServer(Wide("localhost").c_str(), port, true);
             c.SetServer(Wide("no-such-host.invalid").c_str(), port, true);
         },
         zf::plat::kWsaHostNotFound},
        {"0.0.0.0 given directly",
         [](CNetConnection& c, unsigned short port) { c.SetServer("0.0.0.0", port, false); },
         zf::plat::kWsaAddrNotAvail},
        {"255.255.255.255 given directly",
         [](CNetConnection& c, unsigned short port) {
             c.SetServer("255.255.255.255", port, false);
         },
         zf::plat::kWsaAddrNotAvail},
        {"a name given as a literal",
         [](CNetConnection& c, unsigned short port) { c.SetServer("localhost", port, false); },
         zf::plat::kWsaInvalid},
        {"the empty text given as a literal (wide text)",
         [](CNetConnection& c, unsigned short port) { c.SetServer(Wide("").c_str(), port, false); },
         zf::plat::kWsaInvalid},
        {"a proxy target name given as a literal",
         [](CNetConnection& c, unsigned short port) {
             UseProxy(c, "127.0.0.1", port);
             c.SetServer("lobby.example", 7000, false);
         },
         zf::plat::kWsaInvalid},
        {"proxy target 0.0.0.0",
         [](CNetConnection& c, unsigned short port) {
             UseProxy(c, "127.0.0.1", port);
             c.SetServer("0.0.0.0", 7000, false);
         },
         zf::plat::kWsaAddrNotAvail},
        {"proxy target 255.255.255.255",
         [](CNetConnection& c, unsigned short port) {
             UseProxy(c, "127.0.0.1", port);
             c.SetServer("255.255.255.255", 7000, false);
         },
         zf::plat::kWsaAddrNotAvail},
        {"an IPv6 target through SOCKS4",
         [](CNetConnection& c, unsigned short port) {
             ASSERT_TRUE(c.UseSocks(4, Wide("127.0.0.1").c_str(), port, nullptr, nullptr));
             c.SetServer("2001:db8::1", 7000, false);
         },
         zf::plat::kWsaAfNoSupport},
        {"proxy name that does not resolve",
         [](CNetConnection& c, unsigned short port) { UseProxy(c, "no-such-host.invalid", port); },
         zf::plat::kWsaHostNotFound},
        {"a proxy name that resolved, then one that does not",
         [](CNetConnection& c, unsigned short port) {
             UseProxy(c, "localhost", port);
             UseProxy(c, "no-such-host.invalid", port);
         },
         zf::plat::kWsaHostNotFound},
        {"proxy at 0.0.0.0",
         [](CNetConnection& c, unsigned short port) { UseProxy(c, "0.0.0.0", port); },
         zf::plat::kWsaAddrNotAvail},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LobbyServer local;
        CNetConnection c;
        const unsigned int login = QueueLogin(c);
        test.aim(c, local.Port());

        EXPECT_FALSE(c.Connect());
        EXPECT_EQ(c.GetLastError(), test.error);
        EXPECT_EQ(Peer::ConnectCount(c), 0);
        EXPECT_EQ(Peer::QueuedBytes(c), login) << "nothing left the queue";

        ASSERT_TRUE(c.UseSocks(0, nullptr, 0, nullptr, nullptr));
        PointAt(c, local);
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(local.WaitForBytes(login));
        EXPECT_EQ(local.ClientCount(), 1u) << "the failed Connect reached the local listener";
        EXPECT_EQ(local.Received(0).size(), login);
        c.Disconnect();
    }
}

// The time-out covers the TCP connect to the server or the proxy and the
// handshake together, and ends each well before the system's own limit
// (about 130 s for a connect on Linux) or the handshake's 10 s.
TEST(Opening, GivesUpAtItsTimeOut) {
    UnansweredAddress silent;
    ASSERT_TRUE(silent.Ready()) << "could not make an address that never answers";
    LobbyServer mute;  // accepts and reads, never answers: a proxy stuck in its handshake
    struct Case {
        const char* name;
        std::function<void(CNetConnection&)> aim;
    };
    const Case cases[] = {
        {"server that never answers",
         [&](CNetConnection& c) { c.SetServer(silent.Host(), silent.Port(), false); }},
        {"proxy that never answers",
         [&](CNetConnection& c) { UseProxy(c, silent.Host(), silent.Port()); }},
        {"proxy that accepts and never replies",
         [&](CNetConnection& c) { UseProxy(c, LobbyServer::Host(), mute.Port()); }},
    };
    const unsigned int kTimeOutMs = 400;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CNetConnection c;
        test.aim(c);
        ASSERT_TRUE(c.SetConnectTimeout(kTimeOutMs));
        EXPECT_FALSE(c.SetConnectTimeout(0x80000000u)) << "beyond 2^31 - 1 ms";

        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(c.Connect());
        const long long took = MillisecondsSince(start);
        EXPECT_EQ(c.GetLastError(), zf::plat::kWsaTimedOut);
        EXPECT_EQ(Peer::ConnectCount(c), 0);
        EXPECT_TRUE(c.WaitForDisconnecting(0)) << "no daemon thread";
        // The refused value above left the 400 ms in force. A system timer
        // may tick late, never early by more than its resolution.
        EXPECT_GE(took, kTimeOutMs - 50);
        EXPECT_LT(took, 8000);
    }
    EXPECT_TRUE(CNetConnection().SetConnectTimeout(0)) << "0 restores the default";
    EXPECT_TRUE(CNetConnection().SetConnectTimeout(0x7FFFFFFFu));
}

// A Disconnect that brings the count to 0, or the destructor, on another
// thread ends an opening that is blocked in the TCP connect or in a slow
// handshake: Connect returns false well within the 21 s default time-out,
// with no socket, no thread and no handle left.
TEST(Opening, CloseOnAnotherThreadCancelsIt) {
    struct Case {
        const char* name;
        bool inHandshake;
        bool destroy;
    };
    const Case cases[] = {
        {"Disconnect during the TCP connect", false, false},
        {"destructor during the TCP connect", false, true},
        {"Disconnect during the handshake", true, false},
        {"destructor during the handshake", true, true},
    };
    UnansweredAddress silent;
    ASSERT_TRUE(silent.Ready()) << "could not make an address that never answers";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::size_t handlesBefore = zf::test::OpenHandleCount();
        {
            LobbyServer mute;
            auto owned = std::make_unique<CNetConnection>();
            CNetConnection* c = owned.get();
            if (test.inHandshake) {
                UseProxy(*c, LobbyServer::Host(), mute.Port());
            } else {
                c->SetServer(silent.Host(), silent.Port(), false);
            }

            std::atomic<int> result{-1};
            std::thread opener([c, &result] { result = c->Connect() ? 1 : 0; });
            ASSERT_TRUE(WaitUntil([&] { return Peer::ConnectCount(*c) == 1; }));
            if (test.inHandshake) {
                ASSERT_TRUE(mute.WaitForBytes(4)) << "the proxy's greeting";
            }

            const Clock::time_point start = Clock::now();
            if (test.destroy) {
                owned.reset();
            } else {
                c->Disconnect();
            }
            opener.join();
            EXPECT_LT(MillisecondsSince(start), 5000);
            EXPECT_EQ(result.load(), 0) << "Connect reported a connection that was closed";
            if (!test.destroy) {
                EXPECT_EQ(Peer::ConnectCount(*c), 0);
                EXPECT_EQ(c->GetLastError(), zf::plat::kWsaInterrupted);
                EXPECT_TRUE(c->WaitForDisconnecting(0)) << "no daemon thread";
                // The connection opens normally afterwards.
                LobbyServer server;
                ASSERT_TRUE(c->UseSocks(0, nullptr, 0, nullptr, nullptr));
                PointAt(*c, server);
                EXPECT_TRUE(c->Connect());
                EXPECT_TRUE(server.WaitForClients(1));
                c->Disconnect();
                EXPECT_TRUE(server.WaitForClientClosed());
            }
        }
        if (handlesBefore != 0) {
            // Thread handles may go a moment after their threads.
            EXPECT_TRUE(WaitUntil([&] { return zf::test::OpenHandleCount() <= handlesBefore; }))
                << zf::test::OpenHandleCount() << " handles, " << handlesBefore << " before";
        }
    }
}

}  // namespace
