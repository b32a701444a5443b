// Connection statistics against what a loopback server saw and sent: bytes
// and frames both ways, refusals, connects, resets, the queue's high-water
// mark, and the size contract of the statistics struct.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "support/client_frames.h"
#include "support/lobby_server.h"
#include "support/point_at.h"
#include "support/recording_listener.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::ClientFrame;
using zf::test::ClientFrameReader;
using zf::test::LobbyServer;
using zf::test::PointAt;
using zf::test::ServerV100;
using zf::test::ServerV110;
using zf::test::WaitUntil;

CNetConnectionStatistics Stats(CNetConnection& conn) {
    CNetConnectionStatistics s;
    s.size = sizeof s;
    EXPECT_TRUE(conn.GetStatistics(&s));
    return s;
}

// The frames in what the server received.
std::size_t FramesIn(const Bytes& bytes) {
    ClientFrameReader reader;
    reader.Feed(bytes.data(), bytes.size());
    std::size_t n = 0;
    ClientFrame frame;
    while (reader.Next(frame)) ++n;
    EXPECT_FALSE(reader.Malformed());
    EXPECT_EQ(reader.Pending(), 0u);
    return n;
}

// How the connection is set up before it opens: every counting test runs
// under each of these, and under both pacings (PointAt gives the connection
// the run's pacing, and CTest runs the suite once for each; support/pacing.h).
struct Setup {
    std::string name;
    std::function<void(CNetConnection&)> apply;
};

void PrintTo(const Setup& setup, std::ostream* out) {
    *out << setup.name;
}

class Statistics : public ::testing::TestWithParam<Setup> {
  protected:
    void SetUp() override {
        PointAt(conn, server);
        GetParam().apply(conn);
        conn.AddClientListener(&listener);
    }

    LobbyServer server;
    RecordingListener listener;
    CNetConnection conn;
};

TEST_P(Statistics, CountsAgreeWithTheServersBothWays) {
    // Queued while closed: the first send step finds all of it.
    unsigned char big[70000] = {};
    ASSERT_TRUE(conn.SendCommand_V100(21, sizeof big, big));  // more than one chunk
    ASSERT_TRUE(conn.GetClientVer());
    unsigned char text[] = {'a', 'b'};
    ASSERT_TRUE(conn.SendCommand_V110(0x4003, sizeof text, text));
    const unsigned int queued = 8 + sizeof big + 8 + 12 + sizeof text + 4;
    EXPECT_EQ(Stats(conn).queuedBytes, queued);
    EXPECT_EQ(Stats(conn).connects, 0u);
    EXPECT_EQ(Stats(conn).msSinceLastFrame, -1);

    listener.onCommand = [](CNetConnection*, const ReceivedFrame& f) { return f.command != 9; };
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(conn.Connect());  // a second hold, for the refusal of command 9
    ASSERT_TRUE(server.WaitForBytes(queued));
    for (unsigned int i = 0; i < 20; ++i) {
        ASSERT_TRUE(conn.SendHeartBeat(i));
        if (i % 5 == 0) conn.Flush();  // Flush's sends count as the daemon's do
    }
    ASSERT_TRUE(server.WaitForBytes(queued + 20 * 12));

    // The server's frames, each split over three writes.
    const Bytes replies[] = {ServerV100(2, Bytes(300, 7)), ServerV110(0x4003, 0x55, {1, 2, 3}),
                             ServerV100(9, {}), ServerV100(16, Bytes(5000, 1))};
    std::size_t repliedBytes = 0;
    for (const Bytes& r : replies) {
        ASSERT_TRUE(server.Send(r, 0, {3, 7}, 5));
        repliedBytes += r.size();
    }
    ASSERT_TRUE(listener.WaitForFrames(4));
    ASSERT_TRUE(WaitUntil([&] { return Stats(conn).framesReceived == 4; }));
    ASSERT_TRUE(WaitUntil([&] { return Stats(conn).framesSent == FramesIn(server.Received()); }));

    const CNetConnectionStatistics s = Stats(conn);
    EXPECT_EQ(s.size, sizeof s);
    EXPECT_EQ(s.bytesSent, server.Received().size());
    EXPECT_EQ(s.framesSent, 23u);
    EXPECT_EQ(s.bytesReceived, repliedBytes);
    EXPECT_EQ(s.framesReceived, 4u);
    EXPECT_EQ(s.framesRefused, 1u);
    EXPECT_EQ(s.connects, 1u);
    EXPECT_EQ(s.resets, 0u);
    EXPECT_EQ(s.lastResetReason, CNetConnection::kResetNone);
    EXPECT_EQ(s.queuedBytes, 0u);
    EXPECT_EQ(s.mostQueuedBytes, queued);
    EXPECT_GE(s.msSinceLastFrame, 0);
    EXPECT_LT(s.msSinceLastFrame, 60000);

    conn.Disconnect();  // the refusal took the other hold
    ASSERT_TRUE(conn.WaitForDisconnecting(20000));
}

TEST_P(Statistics, ResetsCountAcrossConnectsUntilTheCallerClearsThem) {
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(server.WaitForClients(1));
    server.Close(0);
    ASSERT_TRUE(listener.WaitForResets(1));
    ASSERT_TRUE(conn.WaitForDisconnecting(20000));

    ASSERT_TRUE(conn.Connect());
    EXPECT_EQ(conn.GetResetReason(), CNetConnection::kResetNone) << "Connect clears this one";
    CNetConnectionStatistics s = Stats(conn);
    EXPECT_EQ(s.connects, 2u);
    EXPECT_EQ(s.resets, 1u);
    EXPECT_EQ(s.lastResetReason, CNetConnection::kResetPeerClosed) << "but not the counted one";

    ASSERT_TRUE(server.WaitForClients(2));
    server.Reset(1);
    ASSERT_TRUE(listener.WaitForResets(2));
    s = Stats(conn);
    EXPECT_EQ(s.resets, 2u);
    EXPECT_EQ(s.lastResetReason, conn.GetResetReason());
    // Wine's socket stack sends a FIN ahead of the reset.
    EXPECT_TRUE(s.lastResetReason == CNetConnection::kResetSocketError ||
                s.lastResetReason == CNetConnection::kResetPeerClosed)
        << s.lastResetReason;
    ASSERT_TRUE(conn.WaitForDisconnecting(20000));

    // Closed, with bytes queued: a reset keeps the queue as the new mark.
    ASSERT_TRUE(conn.GetClientVer());
    conn.ResetStatistics();
    s = Stats(conn);
    EXPECT_EQ(s.connects, 0u);
    EXPECT_EQ(s.resets, 0u);
    EXPECT_EQ(s.lastResetReason, CNetConnection::kResetNone);
    EXPECT_EQ(s.bytesSent, 0u);
    EXPECT_EQ(s.mostQueuedBytes, 8u);
    EXPECT_EQ(s.queuedBytes, 8u);
}

INSTANTIATE_TEST_SUITE_P(Setups, Statistics,
                         ::testing::Values(Setup{"Direct", [](CNetConnection&) {}}),
                         [](const ::testing::TestParamInfo<Setup>& param) {
                             return param.param.name;
                         });

TEST(StatisticsStruct, TheSizeFieldSaysWhatWasFilled) {
    CNetConnection conn;
    ASSERT_TRUE(conn.GetClientVer());
    EXPECT_FALSE(conn.GetStatistics(nullptr));

    CNetConnectionStatistics s;
    s.size = 4;  // not even the queue's bytes
    s.queuedBytes = 99;
    EXPECT_FALSE(conn.GetStatistics(&s));
    EXPECT_EQ(s.queuedBytes, 99u) << "nothing written";

    // An older caller's struct that ended after the queue's bytes.
    s.size = 8;
    s.mostQueuedBytes = 99;
    ASSERT_TRUE(conn.GetStatistics(&s));
    EXPECT_EQ(s.size, 8u);
    EXPECT_EQ(s.queuedBytes, 8u);
    EXPECT_EQ(s.mostQueuedBytes, 99u) << "beyond the caller's size";

    // A size that ends inside a field fills the fields before it, whole, and
    // leaves that field's bytes as they were.
    struct Cut {
        unsigned int size;
        std::size_t filled;
    };
    const Cut cuts[] = {{9, 8}, {23, 16}, {79, 72}, {80, 80}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.size);
        unsigned char raw[sizeof(CNetConnectionStatistics)];
        std::memset(raw, 0xAB, sizeof raw);
        CNetConnectionStatistics* t = reinterpret_cast<CNetConnectionStatistics*>(raw);
        t->size = cut.size;
        ASSERT_TRUE(conn.GetStatistics(t));
        EXPECT_EQ(t->size, cut.filled);
        for (std::size_t i = cut.filled; i < sizeof raw; ++i) {
            EXPECT_EQ(raw[i], 0xAB) << "byte " << i << " beyond the whole fields";
        }
    }

    // A newer caller's larger struct: the size tells what this release filled.
    struct Grown {
        CNetConnectionStatistics known;
        unsigned long long later[2];
    } grown;
    grown.known.size = sizeof grown;
    ASSERT_TRUE(conn.GetStatistics(&grown.known));
    EXPECT_EQ(grown.known.size, sizeof s);
}

}  // namespace
