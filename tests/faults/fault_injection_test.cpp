// Faults injected at the platform seam (platform/faults.h), one at a time:
// each socket call failing with each error it can return, a thread, event,
// signal, lock or the send queue's pages that cannot be made. Each case ends
// with the described result (what Connect returns, the last error, OnReset,
// the connection closed or still usable), and afterwards nothing is left
// open (descriptors or handles, threads) and the connection opens again.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platform/faults.h"
#include "platform/platform.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/pacing.h"
#include "support/point_at.h"
#include "support/recording_listener.h"
#include "support/test_os.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

namespace plat = zf::plat;
using plat::FaultCall;
using zf::test::LobbyServer;
using zf::test::WaitUntil;
typedef CNetConnectionTestPeer Peer;

// Where the faulty call is made.
enum class Path {
    kOpening,       // inside Connect
    kDaemonSend,    // the daemon's send step
    kDaemonRead,    // the daemon's reading of a frame from the server
    kDaemonWait,    // the daemon's wait for its socket
    kClosing,       // Disconnect and the daemon's end
    kDirect,        // Send, Receive, Peek, EnableNonBlockIO on the caller's thread
    kConstruction,  // the constructor
    kHeartBeat,     // StartHeartBeat
};

struct Case {
    const char* name;
    Path path;
    FaultCall call;
    int error;  // 0 for the creations
};

void PrintTo(const Case& k, std::ostream* os) {
    *os << k.name;
}

class FaultInjection : public ::testing::TestWithParam<Case> {
  protected:
    void TearDown() override { plat::ClearFaults(); }

    // Arms the case's fault for the first call of its kind from here on.
    void Arm() { ASSERT_TRUE(plat::ArmFault(GetParam().call, 1, GetParam().error)); }

    // Whether the armed fault has hit; disarms. A case whose call the path
    // never made (a pacing that does not peek) tells nothing.
    bool Hit() {
        const bool hit = plat::FaultInjected();
        plat::ClearFaults();
        return hit;
    }

    // The connection ended by the fault: every listener told once (the
    // count was above 0), the daemon gone, the count 0, the server's client
    // closed.
    void ExpectBroken(CNetConnection& conn, RecordingListener& listener, LobbyServer& server) {
        EXPECT_TRUE(listener.WaitForResets(1));
        EXPECT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs));
        EXPECT_EQ(listener.Resets(), 1);
        EXPECT_EQ(Peer::ConnectCount(conn), 0);
        EXPECT_TRUE(server.WaitForClientClosed(0));
    }

    // The connection opens again, sends and closes as a fresh one does.
    void ExpectReopens(CNetConnection& conn, LobbyServer& server) {
        const std::size_t client = server.ClientCount();
        ASSERT_TRUE(conn.Connect());
        ASSERT_TRUE(conn.GetClientVer());
        ASSERT_TRUE(server.WaitForClients(client + 1));
        EXPECT_TRUE(server.WaitForBytes(8, client));
        conn.Disconnect();
        EXPECT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs));
        EXPECT_TRUE(server.WaitForClientClosed(client));
    }

    void Run(LobbyServer& server);
};

void FaultInjection::Run(LobbyServer& server) {
    const Case& k = GetParam();
    // In a group the heartbeat is a timer of the group's thread: it makes no
    // thread and no stop event of its own that could fail.
    if (zf::test::TestInGroup() &&
        (k.path == Path::kHeartBeat ||
         (k.path == Path::kConstruction && k.call == FaultCall::kEventCreate))) {
        GTEST_SKIP() << "a group's heartbeat has no thread or stop event of its own";
    }
    const bool tolerated = plat::Tolerated(k.error);
    RecordingListener listener;
    std::unique_ptr<CNetConnection> made;
    if (k.path == Path::kConstruction) {
        ASSERT_NO_FATAL_FAILURE(Arm());
        made.reset(new CNetConnection);
        ASSERT_TRUE(Hit());
    } else {
        made.reset(new CNetConnection);
    }
    CNetConnection& conn = *made;
    zf::test::PointAt(conn, server);
    conn.AddClientListener(&listener);

    switch (k.path) {
        case Path::kOpening: {
            ASSERT_NO_FATAL_FAILURE(Arm());
            const bool opened = conn.Connect();
            if (!Hit()) GTEST_SKIP() << "Connect made no such call";
            if (k.call == FaultCall::kSignalCreate) {
                // The daemon's wake-up is an aid, not a need: the connection
                // works and closes without it.
                ASSERT_TRUE(opened);
                ASSERT_TRUE(conn.GetClientVer());
                EXPECT_TRUE(server.WaitForBytes(8));
                conn.Disconnect();
                EXPECT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs));
            } else {
                EXPECT_FALSE(opened);
                EXPECT_EQ(Peer::ConnectCount(conn), 0);
                if (k.call != FaultCall::kThreadCreate && k.call != FaultCall::kSetOption) {
                    EXPECT_EQ(conn.GetLastError(), k.error);
                }
                // A socket that was connected is closed again.
                if (k.call == FaultCall::kConnectWait || k.call == FaultCall::kThreadCreate) {
                    ASSERT_TRUE(server.WaitForClients(1));
                    EXPECT_TRUE(server.WaitForClientClosed(0));
                }
            }
            break;
        }
        case Path::kDaemonSend:
        case Path::kDaemonRead:
        case Path::kDaemonWait: {
            ASSERT_TRUE(conn.GetClientVer());  // goes out as soon as the daemon runs
            ASSERT_NO_FATAL_FAILURE(Arm());
            ASSERT_TRUE(conn.Connect());
            ASSERT_TRUE(server.WaitForClients(1));
            if (k.path == Path::kDaemonRead) {
                ASSERT_TRUE(server.Send(zf::test::ServerV100(0x40, {7, 8})));
            }
            if (tolerated) {
                // The call is tried again later: nothing is lost, nothing
                // breaks.
                if (k.path == Path::kDaemonRead) {
                    ASSERT_TRUE(listener.WaitForFrames(1));
                    EXPECT_EQ(listener.Frames()[0].payload, (std::vector<unsigned char>{7, 8}));
                }
                EXPECT_TRUE(server.WaitForBytes(8));
                EXPECT_EQ(server.Received().size(), 8u);
                if (!Hit()) GTEST_SKIP() << "the daemon made no such call";
                EXPECT_EQ(listener.Resets(), 0);
                EXPECT_EQ(Peer::ConnectCount(conn), 1);
                conn.Disconnect();
                EXPECT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs));
            } else {
                // A frame dispatched first tells of a path without the call.
                WaitUntil([&] { return plat::FaultInjected() || listener.FrameCount() > 0; });
                if (!plat::FaultInjected()) {
                    Hit();
                    conn.Disconnect();
                    GTEST_SKIP() << "the daemon made no such call";
                }
                Hit();
                ExpectBroken(conn, listener, server);
                // The error of a failed send or read is the last error; a
                // failed wait stores none.
                EXPECT_EQ(conn.GetLastError(), k.path == Path::kDaemonWait ? 0 : k.error);
            }
            break;
        }
        case Path::kClosing: {
            ASSERT_NO_FATAL_FAILURE(Arm());
            ASSERT_TRUE(conn.Connect());
            ASSERT_TRUE(conn.GetClientVer());
            ASSERT_TRUE(server.WaitForBytes(8));
            conn.Disconnect();
            EXPECT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs));
            EXPECT_TRUE(server.WaitForClientClosed(0));
            if (!Hit()) GTEST_SKIP() << "the close made no such call";
            EXPECT_EQ(Peer::ConnectCount(conn), 0);
            EXPECT_EQ(listener.Resets(), 0);
            // A failed shutdown is the last error; a failed close is not.
            EXPECT_EQ(conn.GetLastError(), k.call == FaultCall::kShutdown ? k.error : 0);
            break;
        }
        case Path::kDirect: {
            ASSERT_TRUE(conn.Connect());
            ASSERT_TRUE(server.WaitForClients(1));
            unsigned char bytes[8] = {};
            ASSERT_NO_FATAL_FAILURE(Arm());  // the daemon is not in its scope
            switch (k.call) {
                case FaultCall::kSend:
                    EXPECT_EQ(conn.Send(bytes, sizeof bytes), -1);
                    break;
                case FaultCall::kRecv:
                    EXPECT_EQ(conn.Receive(bytes, sizeof bytes), -1);
                    break;
                case FaultCall::kPeek:
                    EXPECT_EQ(conn.Peek(bytes, sizeof bytes), -1);
                    break;
                default:
                    EXPECT_FALSE(conn.EnableNonBlockIO(true));
                    break;
            }
            ASSERT_TRUE(Hit());
            // EnableNonBlockIO reports by its result only.
            EXPECT_EQ(conn.GetLastError(), k.call == FaultCall::kSetOption ? 0 : k.error);
            // The connection goes on.
            ASSERT_TRUE(conn.GetClientVer());
            EXPECT_TRUE(server.WaitForBytes(8));
            EXPECT_EQ(listener.Resets(), 0);
            conn.Disconnect();
            EXPECT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs));
            break;
        }
        case Path::kConstruction:
            if (k.call == FaultCall::kEventCreate) {
                // No stop event: no heartbeat, everything else as usual.
                EXPECT_FALSE(conn.StartHeartBeat(10));
                conn.EndHeartBeat();
                EXPECT_TRUE(conn.GetClientVer());
            } else {
                // A send queue without storage or lock has no room: every
                // request is refused, and the connection still opens.
                EXPECT_FALSE(conn.GetClientVer());
                EXPECT_EQ(Peer::QueuedBytes(conn), 0u);
            }
            break;
        case Path::kHeartBeat:
            ASSERT_NO_FATAL_FAILURE(Arm());
            EXPECT_FALSE(conn.StartHeartBeat(10));
            ASSERT_TRUE(Hit());
            conn.EndHeartBeat();
            EXPECT_TRUE(conn.StartHeartBeat(10));
            conn.EndHeartBeat();
            break;
    }
    if (k.path == Path::kConstruction) {
        ASSERT_TRUE(conn.Connect());
        conn.Disconnect();
        EXPECT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs));
    } else {
        ExpectReopens(conn, server);
    }
}

TEST_P(FaultInjection, EndsAsDescribedAndLeavesNothingOpen) {
    {
        // A first connection makes what the system starts on demand for one
        // exist before the counts.
        LobbyServer server;
        CNetConnection conn;
        zf::test::PointAt(conn, server);
        ASSERT_TRUE(conn.Connect());
        ASSERT_TRUE(conn.GetClientVer());
        ASSERT_TRUE(server.WaitForBytes(8));
        conn.Disconnect();
        ASSERT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs));
    }
    const std::size_t handlesBefore = zf::test::OpenHandleCount();
    const std::size_t threadsBefore = zf::test::ThreadCount();
    {
        LobbyServer server;
        ASSERT_TRUE(server.Listening());
        Run(server);
    }
    plat::ClearFaults();
    EXPECT_TRUE(WaitUntil([&] { return zf::test::OpenHandleCount() <= handlesBefore; }))
        << zf::test::OpenHandleCount() << " handles open, " << handlesBefore << " before";
    EXPECT_TRUE(WaitUntil([&] {
        return !zf::test::kThreadCountIsOwn || zf::test::ThreadCount() <= threadsBefore;
    })) << zf::test::ThreadCount()
        << " threads, " << threadsBefore << " before";
}

using F = FaultCall;
const Case kCases[] = {
    // Connect: the socket, the connect and its outcome, the mode switch, the
    // daemon thread, the daemon's wake-up signal.
    {"SocketTooManyFiles", Path::kOpening, F::kSocket, plat::kWsaTooManyFiles},
    {"SocketNoBuffers", Path::kOpening, F::kSocket, plat::kWsaNoBufs},
    {"ConnectRefused", Path::kOpening, F::kConnect, plat::kWsaConnRefused},
    {"ConnectTimedOut", Path::kOpening, F::kConnect, plat::kWsaTimedOut},
    {"ConnectHostUnreachable", Path::kOpening, F::kConnect, plat::kWsaHostUnreach},
    {"ConnectNetUnreachable", Path::kOpening, F::kConnect, plat::kWsaNetUnreach},
    {"ConnectAddressNotAvailable", Path::kOpening, F::kConnect, plat::kWsaAddrNotAvail},
    {"ConnectAddressInUse", Path::kOpening, F::kConnect, plat::kWsaAddrInUse},
    {"ConnectNoBuffers", Path::kOpening, F::kConnect, plat::kWsaNoBufs},
    {"ConnectNetDown", Path::kOpening, F::kConnect, plat::kWsaNetDown},
    {"ConnectOutcomeRefused", Path::kOpening, F::kConnectWait, plat::kWsaConnRefused},
    {"ConnectOutcomeTimedOut", Path::kOpening, F::kConnectWait, plat::kWsaTimedOut},
    {"ConnectOutcomeHostUnreachable", Path::kOpening, F::kConnectWait, plat::kWsaHostUnreach},
    {"OpeningModeSwitchFails", Path::kOpening, F::kSetOption, plat::kWsaNotSocket},
    {"DaemonThreadNotCreated", Path::kOpening, F::kThreadCreate, 0},
    {"WakeSignalNotCreated", Path::kOpening, F::kSignalCreate, 0},
    // The daemon's send step: tolerated codes retry, every other one breaks.
    {"SendWouldBlock", Path::kDaemonSend, F::kSend, plat::kWsaWouldBlock},
    {"SendInProgress", Path::kDaemonSend, F::kSend, plat::kWsaInProgress},
    {"SendConnReset", Path::kDaemonSend, F::kSend, plat::kWsaConnReset},
    {"SendConnAborted", Path::kDaemonSend, F::kSend, plat::kWsaConnAborted},
    {"SendShutdown", Path::kDaemonSend, F::kSend, plat::kWsaShutdown},
    {"SendNetDown", Path::kDaemonSend, F::kSend, plat::kWsaNetDown},
    {"SendNoBuffers", Path::kDaemonSend, F::kSend, plat::kWsaNoBufs},
    {"SendTimedOut", Path::kDaemonSend, F::kSend, plat::kWsaTimedOut},
    {"SendNotSocket", Path::kDaemonSend, F::kSend, plat::kWsaNotSocket},
    // The daemon's reads: the peek at a frame's marker, the header and
    // payload reads.
    {"PeekWouldBlock", Path::kDaemonRead, F::kPeek, plat::kWsaWouldBlock},
    {"PeekConnReset", Path::kDaemonRead, F::kPeek, plat::kWsaConnReset},
    {"PeekConnAborted", Path::kDaemonRead, F::kPeek, plat::kWsaConnAborted},
    {"PeekNotSocket", Path::kDaemonRead, F::kPeek, plat::kWsaNotSocket},
    {"RecvWouldBlock", Path::kDaemonRead, F::kRecv, plat::kWsaWouldBlock},
    {"RecvInProgress", Path::kDaemonRead, F::kRecv, plat::kWsaInProgress},
    {"RecvConnReset", Path::kDaemonRead, F::kRecv, plat::kWsaConnReset},
    {"RecvConnAborted", Path::kDaemonRead, F::kRecv, plat::kWsaConnAborted},
    {"RecvNetDown", Path::kDaemonRead, F::kRecv, plat::kWsaNetDown},
    {"RecvTimedOut", Path::kDaemonRead, F::kRecv, plat::kWsaTimedOut},
    {"RecvNotSocket", Path::kDaemonRead, F::kRecv, plat::kWsaNotSocket},
    // The daemon's wait (select, poll, the idle wait).
    {"WaitNotSocket", Path::kDaemonWait, F::kWait, plat::kWsaNotSocket},
    {"WaitInvalid", Path::kDaemonWait, F::kWait, plat::kWsaInvalid},
    {"WaitNetDown", Path::kDaemonWait, F::kWait, plat::kWsaNetDown},
    {"WaitNoBuffers", Path::kDaemonWait, F::kWait, plat::kWsaNoBufs},
    // Closing: a failed shutdown, a failed close.
    {"ShutdownNotConnected", Path::kClosing, F::kShutdown, plat::kWsaNotConn},
    {"ShutdownNotSocket", Path::kClosing, F::kShutdown, plat::kWsaNotSocket},
    {"ShutdownNetDown", Path::kClosing, F::kShutdown, plat::kWsaNetDown},
    {"CloseNotSocket", Path::kClosing, F::kClose, plat::kWsaNotSocket},
    {"CloseInterrupted", Path::kClosing, F::kClose, plat::kWsaInterrupted},
    // The direct socket calls.
    {"DirectSendConnReset", Path::kDirect, F::kSend, plat::kWsaConnReset},
    {"DirectReceiveConnReset", Path::kDirect, F::kRecv, plat::kWsaConnReset},
    {"DirectPeekWouldBlock", Path::kDirect, F::kPeek, plat::kWsaWouldBlock},
    {"DirectModeSwitchFails", Path::kDirect, F::kSetOption, plat::kWsaNotSocket},
    // The constructor: the send queue's pages and lock, the heartbeat's
    // stop event; the heartbeat thread.
    {"QueuePagesNotAllocated", Path::kConstruction, F::kPages, 0},
    {"QueueLockNotCreated", Path::kConstruction, F::kMutexCreate, 0},
    {"HeartBeatStopEventNotCreated", Path::kConstruction, F::kEventCreate, 0},
    {"HeartBeatThreadNotCreated", Path::kHeartBeat, F::kThreadCreate, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, FaultInjection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
