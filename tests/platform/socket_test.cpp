// Sockets of the platform layer over loopback: Winsock error numbers for the
// failures the library reacts to, no SIGPIPE, readiness waits on any handle
// value, address parsing and resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/unanswered_address.h"

namespace zf {
namespace plat {
namespace {

const int kPatienceMs = 20000;

class SocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int major = 0;
        ASSERT_TRUE(NetStartup(&major));
        ASSERT_GE(major, 2);
    }
    void TearDown() override {
        for (Socket s : m_open) SocketClose(s);
        NetCleanup();
    }

    // Keeps s until the end of the test.
    Socket Own(Socket s) {
        if (s != kInvalidSocket) m_open.push_back(s);
        return s;
    }
    // Forgets s (the test closed it itself).
    void Disown(Socket s) { m_open.erase(std::find(m_open.begin(), m_open.end(), s)); }

    // A connected loopback pair: *client connected to *server.
    void Connect(Socket* client, Socket* server) {
        std::uint16_t port = 0;
        const Socket listener = Own(TcpListenLoopback(0, &port));
        ASSERT_NE(listener, kInvalidSocket) << LastSocketError();
        *client = Own(TcpSocket());
        ASSERT_NE(*client, kInvalidSocket) << LastSocketError();
        ASSERT_EQ(SocketConnect(*client, ParseIPv4("127.0.0.1"), port), 0) << LastSocketError();
        *server = Own(SocketAccept(listener));
        ASSERT_NE(*server, kInvalidSocket) << LastSocketError();
    }

    // Closes the accepted end. An abortive close happens with unread data
    // waiting, which makes it a reset even where the linger option alone is
    // not honoured.
    void ClosePeer(Socket server, Socket client, bool abortive) {
        if (abortive) {
            ASSERT_EQ(SocketSetAbortiveClose(server), 0) << LastSocketError();
            ASSERT_EQ(SocketSend(client, "u", 1), 1);
            bool pending = false;
            ASSERT_EQ(WaitSocket(server, &pending, nullptr, kPatienceMs), 1);
        }
        Disown(server);
        ASSERT_EQ(SocketClose(server), 0) << LastSocketError();
    }

    std::vector<Socket> m_open;
};

TEST_F(SocketTest, ConnectToClosedPortIsRefused) {
    std::uint16_t port = 0;
    const Socket listener = TcpListenLoopback(0, &port);
    ASSERT_NE(listener, kInvalidSocket);
    ASSERT_EQ(SocketClose(listener), 0);

    const Socket s = Own(TcpSocket());
    ASSERT_NE(s, kInvalidSocket);
    EXPECT_EQ(SocketConnect(s, ParseIPv4("127.0.0.1"), port), -1);
    EXPECT_EQ(LastSocketError(), kWsaConnRefused);
}

// The connect in steps reports what the blocking one does, and a connect
// that is never answered as still going on. 0.0.0.0 is refused on every
// platform, as Windows refuses it, by both forms.
TEST_F(SocketTest, ConnectInStepsAndItsOutcomes) {
    std::uint16_t open = 0;
    Own(TcpListenLoopback(0, &open));
    std::uint16_t closed = 0;
    ASSERT_EQ(SocketClose(TcpListenLoopback(0, &closed)), 0);
    test::UnansweredAddress silent;
    ASSERT_TRUE(silent.Ready());
    const std::uint32_t loopback = ParseIPv4("127.0.0.1");
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint16_t port;
        int outcome;  // SocketConnectWait's result once the connect is over
        int error;
    };
    const Case cases[] = {
        {"listener", loopback, open, 1, kWsaOk},
        {"closed port", loopback, closed, -1, kWsaConnRefused},
        {"0.0.0.0", ParseIPv4("0.0.0.0"), open, -1, kWsaAddrNotAvail},
        {"never answered", loopback, silent.Port(), 0, kWsaOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Socket s = Own(TcpSocket());
        int result = SocketConnectStart(s, c.address, c.port);
        for (int slices = 0; result == 0 && slices < 10; ++slices) {
            result = SocketConnectWait(s, c.outcome == 0 ? 20 : kPatienceMs / 10);
        }
        EXPECT_EQ(result, c.outcome);
        if (result < 0) {
            EXPECT_EQ(LastSocketError(), c.error);
        }

        if (c.outcome == 0) continue;  // a blocking connect would hang
        const Socket blocking = Own(TcpSocket());
        const int blockingResult = SocketConnect(blocking, c.address, c.port);
        EXPECT_EQ(blockingResult, c.outcome == 1 ? 0 : -1);
        if (blockingResult < 0) {
            EXPECT_EQ(LastSocketError(), c.error);
        }
    }
}

TEST_F(SocketTest, DataTravelsBothWaysAndPeekLeavesIt) {
    Socket client, server;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, &server));
    ASSERT_EQ(SocketSend(client, "hello", 5), 5);

    bool readable = false;
    ASSERT_EQ(WaitSocket(server, &readable, nullptr, kPatienceMs), 1);
    EXPECT_TRUE(readable);
    char buffer[8] = {};
    ASSERT_EQ(SocketPeek(server, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'h');
    int got = 0;
    while (got < 5) {
        ASSERT_EQ(WaitSocket(server, &readable, nullptr, kPatienceMs), 1);
        const int n = SocketRecv(server, buffer + got, 5 - got);
        ASSERT_GT(n, 0) << LastSocketError();
        got += n;
    }
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);

    ASSERT_EQ(SocketSend(server, "x", 1), 1);
    ASSERT_EQ(WaitSocket(client, &readable, nullptr, kPatienceMs), 1);
    EXPECT_EQ(SocketRecv(client, buffer, 8), 1);
}

// Two blocks in one send arrive as one stream, the first block's bytes
// first, also when a full socket takes only part of them (the count tells
// where the next send goes on, possibly inside the second block).
TEST_F(SocketTest, SendTwoSendsBothBlocksInOrder) {
    Socket client, server;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, &server));
    ASSERT_EQ(SocketSendTwo(client, "hel", 3, "lo", 2), 5) << LastSocketError();
    ASSERT_EQ(SocketSendTwo(client, "", 0, "!", 1), 1) << LastSocketError();

    // More than loopback sockets buffer between them.
    std::vector<unsigned char> stream(std::size_t{1} << 25);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(SocketSetNonBlocking(client, true), 0);
    const std::size_t split = stream.size() / 3;
    std::size_t sent = 0;
    int error = 0;
    while (sent < stream.size()) {
        const std::size_t inFirst = sent < split ? split - sent : 0;
        const int r = SocketSendTwo(client, stream.data() + sent, static_cast<int>(inFirst),
                                    stream.data() + std::max(sent, split),
                                    static_cast<int>(stream.size() - std::max(sent, split)));
        if (r < 0) {
            error = LastSocketError();
            break;
        }
        sent += static_cast<std::size_t>(r);
    }
    EXPECT_EQ(error, kWsaWouldBlock) << "the socket never filled";
    ASSERT_GT(sent, 0u);

    std::vector<unsigned char> got(sent + 6);
    std::size_t have = 0;
    bool readable = false;
    while (have < got.size()) {
        ASSERT_EQ(WaitSocket(server, &readable, nullptr, kPatienceMs), 1);
        const int n = SocketRecv(server, got.data() + have, static_cast<int>(got.size() - have));
        ASSERT_GT(n, 0) << LastSocketError();
        have += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(std::memcmp(got.data(), "hello!", 6), 0);
    EXPECT_TRUE(std::equal(got.begin() + 6, got.end(), stream.begin()));
}

TEST_F(SocketTest, NonBlockingReceiveWithoutDataWouldBlock) {
    Socket client, server;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, &server));
    ASSERT_EQ(SocketSetNonBlocking(client, true), 0);

    char buffer[4];
    EXPECT_EQ(SocketRecv(client, buffer, 4), -1);
    EXPECT_EQ(LastSocketError(), kWsaWouldBlock);
    EXPECT_EQ(SocketPeek(client, buffer, 4), -1);
    EXPECT_EQ(LastSocketError(), kWsaWouldBlock);

    bool readable = true, writable = false;
    EXPECT_EQ(WaitSocket(client, &readable, nullptr, 0), 0);
    EXPECT_FALSE(readable);
    EXPECT_EQ(WaitSocket(client, &readable, &writable, kPatienceMs), 1);
    EXPECT_FALSE(readable);
    EXPECT_TRUE(writable);

    ASSERT_EQ(SocketSetNonBlocking(client, false), 0);
    ASSERT_EQ(SocketSend(server, "z", 1), 1);
    EXPECT_EQ(SocketRecv(client, buffer, 4), 1);  // blocking again: waits for the byte
}

TEST_F(SocketTest, CallsOnAClosedOrInvalidSocketFailWithNotSocket) {
    const Socket closed = TcpSocket();
    ASSERT_NE(closed, kInvalidSocket);
    ASSERT_EQ(SocketClose(closed), 0);

    char buffer[4] = {};
    for (Socket s : {closed, kInvalidSocket}) {
        SCOPED_TRACE(s == closed ? "closed" : "invalid");
        EXPECT_EQ(SocketSend(s, buffer, 4), -1);
        EXPECT_EQ(LastSocketError(), kWsaNotSocket);
        EXPECT_EQ(SocketSendTwo(s, buffer, 2, buffer + 2, 2), -1);
        EXPECT_EQ(LastSocketError(), kWsaNotSocket);
        EXPECT_EQ(SocketRecv(s, buffer, 4), -1);
        EXPECT_EQ(LastSocketError(), kWsaNotSocket);
        EXPECT_EQ(SocketSetNonBlocking(s, true), -1);
        EXPECT_EQ(LastSocketError(), kWsaNotSocket);
        EXPECT_EQ(SocketClose(s), -1);
        EXPECT_EQ(LastSocketError(), kWsaNotSocket);
    }
}

TEST_F(SocketTest, ShutdownOfUnconnectedSocketIsNotConnected) {
    const Socket s = Own(TcpSocket());
    ASSERT_NE(s, kInvalidSocket);
    EXPECT_EQ(SocketShutdownBoth(s), -1);
    EXPECT_EQ(LastSocketError(), kWsaNotConn);
}

TEST_F(SocketTest, OrderlyCloseOfPeerReadsAsZero) {
    Socket client, server;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, &server));
    ASSERT_NO_FATAL_FAILURE(ClosePeer(server, client, false));

    bool readable = false;
    ASSERT_EQ(WaitSocket(client, &readable, nullptr, kPatienceMs), 1);
    EXPECT_TRUE(readable);
    char buffer[4];
    EXPECT_EQ(SocketRecv(client, buffer, 4), 0);
}

TEST_F(SocketTest, AbortiveCloseOfPeerReadsAsReset) {
    Socket client, server;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, &server));
    ASSERT_NO_FATAL_FAILURE(ClosePeer(server, client, true));

    bool readable = false;
    ASSERT_EQ(WaitSocket(client, &readable, nullptr, kPatienceMs), 1);
    EXPECT_TRUE(readable);
    char buffer[4];
    const int result = SocketRecv(client, buffer, 4);
    if (result == 0) GTEST_SKIP() << "this socket stack sends a FIN ahead of the reset (Wine)";
    EXPECT_EQ(result, -1);
    EXPECT_EQ(LastSocketError(), kWsaConnReset);
}

// Sending to a peer that has gone must fail with an error, not kill the
// process with SIGPIPE.
TEST_F(SocketTest, SendToVanishedPeerFailsWithoutSignal) {
    for (bool abortive : {false, true}) {
        SCOPED_TRACE(abortive ? "abortive" : "orderly");
        Socket client, server;
        ASSERT_NO_FATAL_FAILURE(Connect(&client, &server));
        ASSERT_NO_FATAL_FAILURE(ClosePeer(server, client, abortive));

        // After an orderly close the first sends still succeed; the peer's
        // stack answers them with a reset.
        const char chunk[512] = {};
        const std::uint32_t start = TickCount();
        int result = 0;
        while (TickCount() - start < static_cast<std::uint32_t>(kPatienceMs)) {
            result = SocketSend(client, chunk, sizeof chunk);
            if (result < 0) break;
            SleepMs(1);
        }
        ASSERT_EQ(result, -1) << "the send never failed";
        EXPECT_EQ(LastSocketError(), kWsaConnReset);
        EXPECT_EQ(SocketSend(client, chunk, sizeof chunk), -1);
        EXPECT_EQ(LastSocketError(), kWsaConnReset);
    }
}

// Descriptor sets of a fixed size break above 1024; the wait must not.
TEST_F(SocketTest, WaitWorksForHandleValuesAbove1024) {
    const Socket kHigh = 1024;
    Socket high = kInvalidSocket;
    for (int i = 0; i < 1200 && high == kInvalidSocket; ++i) {
        const Socket s = Own(TcpSocket());
        if (s == kInvalidSocket) break;
        if (s > kHigh) high = s;
    }
    if (high == kInvalidSocket) GTEST_SKIP() << "could not open a socket with a handle above 1024";

    std::uint16_t port = 0;
    const Socket listener = Own(TcpListenLoopback(0, &port));
    ASSERT_NE(listener, kInvalidSocket);
    ASSERT_EQ(SocketConnect(high, ParseIPv4("127.0.0.1"), port), 0) << LastSocketError();
    const Socket server = Own(SocketAccept(listener));
    ASSERT_NE(server, kInvalidSocket);

    bool readable = true;
    EXPECT_EQ(WaitSocket(high, &readable, nullptr, 0), 0);
    EXPECT_FALSE(readable);
    ASSERT_EQ(SocketSend(server, "q", 1), 1);
    EXPECT_EQ(WaitSocket(high, &readable, nullptr, kPatienceMs), 1);
    EXPECT_TRUE(readable);
}

TEST_F(SocketTest, WaitWithoutDirectionsIsInvalid) {
    const Socket s = Own(TcpSocket());
    ASSERT_NE(s, kInvalidSocket);
    EXPECT_EQ(WaitSocket(s, nullptr, nullptr, 0), -1);
    EXPECT_EQ(LastSocketError(), kWsaInvalid);
}

// The idle wait: the socket's readability and the signal, each alone and
// together, a peer's close, and another thread's signal ending a wait that
// has no limit. Afterwards the socket's mode can still be switched (Windows
// clears its event selection again).
TEST_F(SocketTest, WaitSocketOrSignalEndsOnDataSignalOrClose) {
    struct Case {
        const char* name;
        bool data, signal, peerCloses;
        int expected;
        bool readable, signalled;
    };
    const Case cases[] = {
        {"nothing: time-out", false, false, false, 0, false, false},
        {"data waiting", true, false, false, 1, true, false},
        {"signal set", false, true, false, 1, false, true},
        {"both", true, true, false, 1, true, true},
        {"peer closed", false, false, true, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Socket client = kInvalidSocket, server = kInvalidSocket;
        Connect(&client, &server);
        const SignalHandle signal = SignalCreate();
        ASSERT_NE(signal, nullptr);
        ASSERT_EQ(SocketSetNonBlocking(client, true), 0);
        if (c.data) {
            ASSERT_EQ(SocketSend(server, "d", 1), 1);
        }
        if (c.peerCloses) ClosePeer(server, client, false);
        if (c.signal) SignalSet(signal);
        if (c.data || c.peerCloses) {
            // Data and a close arrive over loopback: let them be there first.
            bool ready = false;
            ASSERT_EQ(WaitSocket(client, &ready, nullptr, kPatienceMs), 1);
        }
        bool readable = !c.readable, signalled = !c.signalled;
        const int limitMs = c.expected ? kPatienceMs : 0;
        EXPECT_EQ(WaitSocketOrSignal(client, signal, &readable, &signalled, limitMs), c.expected);
        EXPECT_EQ(readable, c.readable);
        EXPECT_EQ(signalled, c.signalled);
        EXPECT_EQ(SocketSetNonBlocking(client, false), 0) << LastSocketError();
        SignalClose(signal);
    }

    // A wait without limit ends when another thread sets the signal.
    Socket client = kInvalidSocket, server = kInvalidSocket;
    Connect(&client, &server);
    const SignalHandle signal = SignalCreate();
    ASSERT_NE(signal, nullptr);
    std::thread setter([signal] { SignalSet(signal); });
    bool readable = true, signalled = false;
    EXPECT_EQ(WaitSocketOrSignal(client, signal, &readable, &signalled, -1), 1);
    setter.join();
    EXPECT_FALSE(readable);
    EXPECT_TRUE(signalled);
    SignalClose(signal);

    EXPECT_EQ(WaitSocketOrSignal(kInvalidSocket, signal, &readable, &signalled, 0), -1);
}

TEST_F(SocketTest, LastErrorIsPerThread) {
    const Socket s = Own(TcpSocket());
    ASSERT_NE(s, kInvalidSocket);
    EXPECT_EQ(SocketShutdownBoth(s), -1);
    ASSERT_EQ(LastSocketError(), kWsaNotConn);

    struct Other {
        static unsigned long ZEFFRAM_THREADPROC Run(void* result) {
            char buffer[1];
            SocketRecv(kInvalidSocket, buffer, 1);
            *static_cast<int*>(result) = LastSocketError();
            return 0;
        }
    };
    int otherError = 0;
    const ThreadHandle t = ThreadCreate(&Other::Run, &otherError, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(ThreadWait(t, kWaitForever));
    ThreadClose(t);
    EXPECT_EQ(otherError, kWsaNotSocket);
    EXPECT_EQ(LastSocketError(), kWsaNotConn);
}

std::vector<int> Bytes(std::uint32_t addressNet) {
    unsigned char b[4];
    std::memcpy(b, &addressNet, 4);
    return {b[0], b[1], b[2], b[3]};
}

TEST(AddressTest, ParseIPv4FollowsInetAddr) {
    struct Case {
        const char* text;
        std::vector<int> bytes;  // empty: INADDR_NONE
    };
    const Case cases[] = {
        {"127.0.0.1", {127, 0, 0, 1}},
        {"192.168.10.200", {192, 168, 10, 200}},
        {"0.0.0.0", {0, 0, 0, 0}},
        {"255.255.255.255", {255, 255, 255, 255}},
        {"10.1", {10, 0, 0, 1}},
        {"0x7f.0.0.1", {127, 0, 0, 1}},
        {"", {}},
        {"localhost", {}},
        {"256.1.1.1", {}},
        {"1.2.3.4.5", {}},
        {"1.2.3.-4", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::uint32_t a = ParseIPv4(c.text);
        if (c.bytes.empty()) {
            EXPECT_EQ(a, 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(Bytes(a), c.bytes);
        }
    }
}

TEST_F(SocketTest, ResolveIPv4) {
    std::uint32_t a = 0;
    ASSERT_TRUE(ResolveIPv4("localhost", &a));
    EXPECT_EQ(Bytes(a)[0], 127);
    ASSERT_TRUE(ResolveIPv4("10.20.30.40", &a));
    EXPECT_EQ(Bytes(a), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_FALSE(ResolveIPv4("no-such-host.invalid", &a));
}

// The events of one wait, by key.
struct Ready {
    bool readable = false, writable = false;
};
std::vector<std::pair<std::uintptr_t, Ready>> PollOnce(PollerHandle p, int timeoutMs,
                                                       bool* woken = nullptr) {
    PollerEvent events[64];
    bool wake = false;
    const int n = PollerWait(p, events, 64, timeoutMs, &wake);
    if (woken != nullptr) *woken = wake;
    std::vector<std::pair<std::uintptr_t, Ready>> out;
    for (int i = 0; i < n; ++i)
        out.push_back({events[i].key, {events[i].readable, events[i].writable}});
    return out;
}

TEST_F(SocketTest, PollerReportsWatchedDirectionsByKeyUntilRemoved) {
    const PollerHandle p = PollerCreate();
    ASSERT_NE(p, nullptr) << LastSocketError();
    Socket a = kInvalidSocket, aPeer = kInvalidSocket, b = kInvalidSocket, bPeer = kInvalidSocket;
    Connect(&a, &aPeer);
    Connect(&b, &bPeer);
    ASSERT_EQ(PollerAdd(p, a, 1, true, false), 0) << LastSocketError();
    ASSERT_EQ(PollerAdd(p, b, 2, true, true), 0) << LastSocketError();
    EXPECT_EQ(PollerAdd(p, a, 3, true, false), -1);
    EXPECT_EQ(LastSocketError(), kWsaAlready);

    // Only b's writability: a has nothing to read.
    auto ready = PollOnce(p, kPatienceMs);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].first, 2u);
    EXPECT_FALSE(ready[0].second.readable);
    EXPECT_TRUE(ready[0].second.writable);

    // Level-triggered: a byte for a stays reported until it is read.
    ASSERT_EQ(PollerModify(p, b, 2, true, false), 0);
    ASSERT_EQ(SocketSend(aPeer, "x", 1), 1);
    for (int round = 0; round < 2; ++round) {
        ready = PollOnce(p, kPatienceMs);
        ASSERT_EQ(ready.size(), 1u);
        EXPECT_EQ(ready[0].first, 1u);
        EXPECT_TRUE(ready[0].second.readable);
    }
    char byte;
    ASSERT_EQ(SocketRecv(a, &byte, 1), 1);
    EXPECT_TRUE(PollOnce(p, 0).empty());

    // A new key with the same socket; a removed socket is not reported.
    ASSERT_EQ(PollerModify(p, b, 7, false, true), 0);
    ready = PollOnce(p, kPatienceMs);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].first, 7u);
    ASSERT_EQ(PollerRemove(p, b), 0);
    ASSERT_EQ(SocketSend(aPeer, "y", 1), 1);
    ready = PollOnce(p, kPatienceMs);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].first, 1u);
    EXPECT_EQ(PollerRemove(p, b), -1);
    EXPECT_EQ(PollerModify(p, b, 2, true, false), -1);
    ASSERT_EQ(PollerRemove(p, a), 0);
    PollerClose(p);
}

TEST_F(SocketTest, PollerReportsAClosedOrResetPeerAsReadable) {
    for (const bool abortive : {false, true}) {
        SCOPED_TRACE(abortive ? "reset" : "orderly close");
        const PollerHandle p = PollerCreate();
        ASSERT_NE(p, nullptr);
        Socket client = kInvalidSocket, server = kInvalidSocket;
        Connect(&client, &server);
        ASSERT_EQ(PollerAdd(p, client, 5, true, false), 0);
        ClosePeer(server, client, abortive);
        const auto ready = PollOnce(p, kPatienceMs);
        ASSERT_EQ(ready.size(), 1u);
        EXPECT_TRUE(ready[0].second.readable);
        ASSERT_EQ(SocketSetNonBlocking(client, true), 0);
        char buffer[4];
        const int r = SocketRecv(client, buffer, sizeof buffer);
        if (abortive) {
            // The byte the peer never read is what makes the close a reset
            // (Wine's socket stack sends a FIN ahead of it).
            EXPECT_TRUE(r == 0 || (r == -1 && LastSocketError() == kWsaConnReset)) << r;
        } else {
            EXPECT_EQ(r, 0);
        }
        ASSERT_EQ(PollerRemove(p, client), 0);
        PollerClose(p);
    }
}

TEST_F(SocketTest, PollerWakeEndsAWaitOnceAndFromAnyThread) {
    const PollerHandle p = PollerCreate();
    ASSERT_NE(p, nullptr);
    // Before the wait, twice: one report.
    PollerWake(p);
    PollerWake(p);
    bool woken = false;
    EXPECT_TRUE(PollOnce(p, kPatienceMs, &woken).empty());
    EXPECT_TRUE(woken);
    EXPECT_TRUE(PollOnce(p, 0, &woken).empty());
    EXPECT_FALSE(woken);
    // During a wait without limit, from another thread; with no socket watched.
    for (int round = 0; round < 20; ++round) {
        std::thread waker([p] { PollerWake(p); });
        woken = false;
        PollOnce(p, -1, &woken);
        EXPECT_TRUE(woken);
        waker.join();
    }
    // The time-out alone.
    EXPECT_TRUE(PollOnce(p, 20, &woken).empty());
    EXPECT_FALSE(woken);
    PollerClose(p);
}

// A waker that posts work and then wakes, racing with the loop that takes
// the work after each wait: no wake-up may be lost, however they interleave.
TEST_F(SocketTest, PollerWakeUpsAfterWorkAreNeverLost) {
    const PollerHandle p = PollerCreate();
    ASSERT_NE(p, nullptr);
    const int kPosts = 20000;
    std::atomic<int> posted{0};
    std::thread waker([&] {
        for (int i = 0; i < kPosts; ++i) {
            posted.fetch_add(1);
            PollerWake(p);
            if (i % 7 == 0) std::this_thread::yield();
        }
    });
    int taken = 0;
    while (taken < kPosts) {
        PollerEvent event;
        bool woken = false;
        const int n = PollerWait(p, &event, 1, kPatienceMs, &woken);
        ASSERT_EQ(n, 0);
        // A wait that ends without a wake-up has waited the whole time.
        ASSERT_TRUE(woken) << "lost with " << posted.load() - taken << " posted";
        taken = posted.load();
    }
    waker.join();
    PollerClose(p);
}

TEST_F(SocketTest, PollerReportsEveryReadySocketAcrossWaitsOfSmallCapacity) {
    const PollerHandle p = PollerCreate();
    ASSERT_NE(p, nullptr);
    const std::size_t kPairs = 40;
    std::vector<Socket> clients(kPairs), peers(kPairs);
    for (std::size_t i = 0; i < kPairs; ++i) {
        Connect(&clients[i], &peers[i]);
        ASSERT_EQ(PollerAdd(p, clients[i], 100 + i, true, false), 0);
        ASSERT_EQ(SocketSend(peers[i], "z", 1), 1);
    }
    // Each wait reports at most 3; reading what is reported drains them all.
    std::vector<bool> seen(kPairs, false);
    std::size_t left = kPairs;
    for (int waits = 0; left > 0 && waits < 1000; ++waits) {
        PollerEvent events[3];
        bool woken;
        const int n = PollerWait(p, events, 3, kPatienceMs, &woken);
        ASSERT_GT(n, 0) << LastSocketError();
        ASSERT_LE(n, 3);
        for (int k = 0; k < n; ++k) {
            const std::size_t i = events[k].key - 100;
            ASSERT_LT(i, kPairs);
            char byte;
            ASSERT_EQ(SocketRecv(clients[i], &byte, 1), 1);
            EXPECT_FALSE(seen[i]);
            seen[i] = true;
            --left;
        }
    }
    EXPECT_EQ(left, 0u);
    for (Socket s : clients) PollerRemove(p, s);
    PollerClose(p);
}

}  // namespace
}  // namespace plat
}  // namespace zf
