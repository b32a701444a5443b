// Connect and Disconnect of one connection from many threads at once, against
// an echoing server: every thread loops Connect, a request, Disconnect (some
// with an unmatched Disconnect first, some with a listener that refuses a
// frame). Afterwards no descriptor or handle of the connection is left open,
// no two callbacks ever ran at the same time, and the connection still opens
// and closes normally.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/pacing.h"
#include "support/poll_server.h"
#include "support/test_os.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::PollServer;
using zf::test::WaitUntil;
typedef CNetConnectionTestPeer Peer;

// Counts callbacks that overlap; refuses every refuseEvery-th frame (0: none).
class OverlapListener : public IClientListener {
  public:
    explicit OverlapListener(int refuseEvery) : m_refuseEvery(refuseEvery) {}
    bool OnCommand(CNetConnection*, unsigned short, unsigned short, unsigned int,
                   unsigned char*) override {
        Enter();
        const int n = ++m_commands;
        std::this_thread::yield();
        Leave();
        return m_refuseEvery == 0 || n % m_refuseEvery != 0;
    }
    void OnReset(CNetConnection*) override {
        Enter();
        std::this_thread::yield();
        Leave();
    }
    int Overlaps() const { return m_overlaps.load(); }
    int Commands() const { return m_commands.load(); }

  private:
    void Enter() {
        if (m_inside.fetch_add(1) != 0) ++m_overlaps;
    }
    void Leave() { m_inside.fetch_sub(1); }

    const int m_refuseEvery;
    std::atomic<int> m_inside{0};
    std::atomic<int> m_overlaps{0};
    std::atomic<int> m_commands{0};
};

struct Case {
    const char* name;
    int threads;
    bool unmatchedFirst;  // odd threads call Disconnect before each Connect
    int refuseEvery;
};

void PrintTo(const Case& k, std::ostream* os) {
    *os << k.name;
}

class ConnectThreads : public ::testing::TestWithParam<Case> {};

// Bounded by cycles and by time, whichever ends first: enough interleavings
// on two loaded cores without making the suite long.
const int kCyclesEach = 5000;
const auto kRunFor = std::chrono::seconds(2);

TEST_P(ConnectThreads, LeaveNothingOpenAndCallOneAtATime) {
    const Case& k = GetParam();
    const std::size_t handlesBefore = zf::test::OpenHandleCount();
    OverlapListener listener(k.refuseEvery);
    std::atomic<int> opened{0};
    {
        PollServer server;
        ASSERT_NE(server.Port(), 0);
        {
            std::unique_ptr<CNetConnection> c(new CNetConnection);
            zf::test::ApplyTestPacing(*c);
            c->SetServer(PollServer::Host(), server.Port(), false);
            c->AddClientListener(&listener);
            const auto end = std::chrono::steady_clock::now() + kRunFor;
            std::vector<std::thread> threads;
            for (int t = 0; t < k.threads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kCyclesEach && std::chrono::steady_clock::now() < end;
                         ++i) {
                        if (k.unmatchedFirst && t % 2 == 1) c->Disconnect();
                        if (c->Connect()) ++opened;
                        c->GetClientVer();
                        c->Disconnect();
                    }
                });
            }
            for (std::thread& th : threads) th.join();

            // Every pair has ended: the connection is closed, and opens and
            // closes again as a fresh one does. A daemon still in a refusing
            // callback when the close's 500 ms ran out releases its Connect
            // on its way out, so the count is read once it has ended.
            EXPECT_TRUE(c->WaitForDisconnecting(zf::test::kDeadlineMs));
            EXPECT_EQ(Peer::ConnectCount(*c), 0);
            const int before = listener.Commands();
            ASSERT_TRUE(c->Connect());
            EXPECT_TRUE(c->GetClientVer());
            EXPECT_TRUE(WaitUntil([&] { return listener.Commands() > before; }));
            c->Disconnect();
            EXPECT_TRUE(c->WaitForDisconnecting(zf::test::kDeadlineMs));
            EXPECT_EQ(Peer::ConnectCount(*c), 0);
        }
    }
    EXPECT_GT(opened.load(), 0);
    EXPECT_EQ(listener.Overlaps(), 0) << "callbacks ran at the same time";
    // The server's sockets are gone with it; what is left open is the
    // connection's.
    EXPECT_TRUE(WaitUntil([&] { return zf::test::OpenHandleCount() <= handlesBefore; }))
        << zf::test::OpenHandleCount() << " handles open, " << handlesBefore << " before";
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectThreads,
                         ::testing::Values(Case{"TwoThreads", 2, false, 0},
                                           Case{"SixteenThreads", 16, false, 0},
                                           Case{"UnmatchedDisconnects", 8, true, 0},
                                           Case{"RefusingListener", 8, false, 3},
                                           Case{"TwoThreadsRefusingEveryOther", 2, false, 2}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// A daemon stuck in a callback: the server's first frame goes to a listener
// that does not return until released (after a generous deadline at the
// latest, so that a call waiting for it shows as a failure rather than a
// hang), and the Disconnect that follows gives up on it after its 500 ms.
class StuckDaemon : public ::testing::Test {
  protected:
    struct Stuck : IClientListener {
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        bool OnCommand(CNetConnection*, unsigned short, unsigned short, unsigned int,
                       unsigned char*) override {
            inside = true;
            WaitUntil([this] { return release.load(); }, 60000);
            return true;
        }
    };

    void Stick() {
        c.SetServer(zf::test::LobbyServer::Host(), server.Port(), false);
        c.AddClientListener(&stuck);
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(server.Send(zf::test::ServerV100(0x0100, zf::test::Bytes{1})));
        ASSERT_TRUE(WaitUntil([&] { return stuck.inside.load(); }));
        c.Disconnect();
    }

    zf::test::LobbyServer server;
    CNetConnection c;
    Stuck stuck;
};

// A Connect on another thread then waits for that daemon; a Disconnect
// meanwhile still returns after its own bounded wait instead of queueing
// behind that Connect, and once the callback returns everything ends and
// the connection opens again.
TEST_F(StuckDaemon, DisconnectStaysBoundedWhileAConnectWaitsForIt) {
    ASSERT_NO_FATAL_FAILURE(Stick());
    std::thread opener([&] { c.Connect(); });
    ASSERT_TRUE(server.WaitForClients(2));  // its TCP connect is done
    std::atomic<bool> returned{false};
    std::thread closer([&] {
        c.Disconnect();
        returned = true;
    });
    const bool bounded = WaitUntil([&] { return returned.load(); });
    stuck.release = true;
    closer.join();
    opener.join();
    EXPECT_TRUE(bounded) << "Disconnect waited for the stuck callback";
    EXPECT_TRUE(c.WaitForDisconnecting(zf::test::kDeadlineMs));
    ASSERT_TRUE(c.Connect());
    c.Disconnect();
}

// Connect's wait for it is bounded by the connect time-out: it fails with
// 10060 instead of waiting for the callback, and once the callback has
// returned the connection opens again.
TEST_F(StuckDaemon, ConnectGivesUpOnItWithinItsTimeOut) {
    ASSERT_TRUE(c.SetConnectTimeout(1000));
    ASSERT_NO_FATAL_FAILURE(Stick());
    std::atomic<bool> returned{false};
    bool opened = true;
    std::thread opener([&] {
        opened = c.Connect();
        returned = true;
    });
    const bool bounded = WaitUntil([&] { return returned.load(); });
    stuck.release = true;
    opener.join();
    EXPECT_TRUE(bounded) << "Connect waited for the callback";
    EXPECT_FALSE(opened);
    EXPECT_EQ(c.GetLastError(), 10060);
    EXPECT_EQ(Peer::ConnectCount(c), 0);
    EXPECT_TRUE(c.WaitForDisconnecting(zf::test::kDeadlineMs));
    ASSERT_TRUE(c.Connect());
    c.Disconnect();
    EXPECT_EQ(Peer::ConnectCount(c), 0);
}

// A refusal that comes after the connection has closed releases nothing:
// the listener refuses only once a Disconnect on another thread has taken
// the count to 0, which then stays 0, and the next Connect opens a socket
// of its own that one Disconnect closes again.
TEST(ConnectCount, ARefusalAfterTheCloseReleasesNothing) {
    struct Late : IClientListener {
        CNetConnection* conn = nullptr;
        std::atomic<bool> inside{false};
        std::atomic<int> refusals{0};
        bool OnCommand(CNetConnection*, unsigned short, unsigned short, unsigned int,
                       unsigned char*) override {
            inside = true;
            WaitUntil([this] { return Peer::ConnectCount(*conn) == 0; });
            ++refusals;
            return false;
        }
    } late;
    zf::test::LobbyServer server;
    CNetConnection c;
    late.conn = &c;
    c.SetServer(zf::test::LobbyServer::Host(), server.Port(), false);
    c.AddClientListener(&late);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(server.Send(zf::test::ServerV100(0x0100, zf::test::Bytes{1})));
    ASSERT_TRUE(WaitUntil([&] { return late.inside.load(); }));
    c.Disconnect();
    ASSERT_TRUE(c.WaitForDisconnecting(zf::test::kDeadlineMs));
    EXPECT_EQ(late.refusals.load(), 1);
    EXPECT_EQ(Peer::ConnectCount(c), 0);

    c.RemoveClientListener(&late);
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(server.WaitForClients(2)) << "the Connect opened nothing";
    EXPECT_EQ(Peer::ConnectCount(c), 1);
    c.Disconnect();
    EXPECT_EQ(Peer::ConnectCount(c), 0);
    EXPECT_TRUE(server.WaitForClientClosed(1));
}

}  // namespace
