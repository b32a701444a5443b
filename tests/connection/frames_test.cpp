// What the framing operations queue, byte for byte.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/connection_peer.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
typedef CNetConnectionTestPeer Peer;

// Deriving from CNetConnection lets the tests call the inherited GetCRC on bytes of their own
// choosing, without building a frame around them.
class CrcProbe : public CNetConnection {
  public:
    unsigned int Crc(const Bytes& b) {
        return GetCRC(b.data(), static_cast<unsigned int>(b.size()));
    }
};

struct FrameCase {
    const char* name;
    // Needed wherever the expected bytes hold a sequence number. A new connection starts from a
    // seed that differs per run; after ResetCounter the first V110 frame carries 1.
    bool resetCounter;
    // True calls SendCommand_V110 directly. False goes through SendCommand, which picks the kind
    // from the command, so a case with false here can still expect a V110 frame.
    bool v110;
    unsigned short command;
    Bytes payload;
    bool nullPayload;
    Bytes expected;
};

class FrameBytes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBytes, QueuesExactly) {
    const FrameCase& c = GetParam();
    CNetConnection conn;
    if (c.resetCounter) conn.ResetCounter();
    // A copy, because the case is const and the send takes a mutable pointer; it also leaves
    // c.payload as the reference for the last check.
    Bytes payload = c.payload;
    unsigned char* p = c.nullPayload ? nullptr : payload.data();
    const unsigned int n = static_cast<unsigned int>(payload.size());
    ASSERT_TRUE(c.v110 ? conn.SendCommand_V110(c.command, n, p)
                       : conn.SendCommand(c.command, n, p));
    EXPECT_EQ(Peer::TakeQueued(conn), c.expected);
    EXPECT_EQ(payload, c.payload) << "the caller's payload must not change";
}

// A V100 frame is an 8-byte header (01 00, command, length) and the payload. V110 has 12 bytes (01
// 10, command, sequence, length), the payload and a 4-byte trailer, all little-endian. V110
// payload bytes are XORed with the low byte of the sequence number: in ScrambledV110 that is 1, so
// 41 42 goes out as 40 43. The last two cases pin the boundary in SendCommand: 0x00FF still gives
// V100, 0x0100 gives V110.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameBytes,
    ::testing::Values(
        FrameCase{"EmptyV100", false, false, 17, {}, true, {0x01, 0x00, 0x11, 0x00, 0, 0, 0, 0}},
        FrameCase{"V100Payload",
                  false,
                  false,
                  21,
                  {0xAA, 0xBB, 0xCC},
                  false,
                  {0x01, 0x00, 0x15, 0x00, 0x03, 0, 0, 0, 0xAA, 0xBB, 0xCC}},
        FrameCase{"EmptyV110",
                  true,
                  true,
                  0x0100,
                  {},
                  true,
                  {0x01, 0x10, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xB8, 0xFA, 0xB3, 0xC1}},
        FrameCase{"ScrambledV110",
                  true,
                  true,
                  0x4003,
                  {0x41, 0x42},
                  false,
                  {0x01, 0x10, 0x03, 0x40, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x40, 0x43, 0xF1, 0xBD,
                   0x9F, 0x12}},
        FrameCase{"KindByCommand00FF",
                  false,
                  false,
                  0x00FF,
                  {},
                  true,
                  {0x01, 0x00, 0xFF, 0x00, 0, 0, 0, 0}},
        FrameCase{"KindByCommand0100",
                  true,
                  false,
                  0x0100,
                  {},
                  true,
                  {0x01, 0x10, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xB8, 0xFA, 0xB3, 0xC1}}),
    [](const ::testing::TestParamInfo<FrameCase>& p) { return p.param.name; });

TEST(Frames, CrcTableAndTrailer) {
    CrcProbe probe;
    // The usual CRC-32 gives 0xCBF43926 for these nine digits, so a stock library routine cannot
    // replace GetCRC.
    EXPECT_EQ(probe.Crc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x869031C3u);
    EXPECT_EQ(probe.Crc({}), 0u);
}

TEST(Frames, SequenceCounterWrapsAndSkipsScramblingOnZeroLowByte) {
    CNetConnection conn;
    // The counter holds the last number used and is raised before a frame is built: 0xFFFFFFFF
    // wraps to 0, and 0x12FF below becomes 0x1300. Both have a zero low byte, and XOR with 0
    // leaves the payload as it was.
    Peer::SetSequence(conn, 0xFFFFFFFFu);
    unsigned char p[] = {0x41, 0x42};
    ASSERT_TRUE(conn.SendCommand_V110(0x4003, 2, p));
    Bytes q = Peer::TakeQueued(conn);
    ASSERT_EQ(q.size(), 18u);
    EXPECT_EQ(Bytes(q.begin() + 4, q.begin() + 8), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(q.begin() + 12, q.begin() + 14), (Bytes{0x41, 0x42}));

    Peer::SetSequence(conn, 0x12FF);
    ASSERT_TRUE(conn.SendCommand_V110(0x4003, 2, p));
    q = Peer::TakeQueued(conn);
    EXPECT_EQ(Bytes(q.begin() + 4, q.begin() + 8), (Bytes{0x00, 0x13, 0, 0}));
    EXPECT_EQ(Bytes(q.begin() + 12, q.begin() + 14), (Bytes{0x41, 0x42}));
}

TEST(Frames, FirstSequenceNumberFollowsTheConstructionTick) {
    CNetConnection conn;
    const unsigned int seeded = Peer::Sequence(conn);
    ASSERT_TRUE(conn.SendCommand_V110(0x200, 0, nullptr));
    Bytes q = Peer::TakeQueued(conn);
    // The top byte is widened to unsigned before its shift, since a value of 0x80 or more shifted
    // by 24 would not fit a signed int.
    const unsigned int carried = static_cast<unsigned int>(q[4] | (q[5] << 8) | (q[6] << 16)) |
                                 (static_cast<unsigned int>(q[7]) << 24);
    EXPECT_EQ(carried, seeded + 1);
}

TEST(Frames, RefusedV110StillUsesItsSequenceNumber) {
    CNetConnection conn;
    conn.ResetCounter();
    std::vector<unsigned char> big(65524, 0x5A);
    ASSERT_TRUE(conn.SendCommand_V110(0x300, 10, big.data()));  // seq 1
    // Fill the queue so that the next V110 frame cannot fit.
    while (conn.SendCommand_V110(0x300, 65524, big.data())) {
    }
    const unsigned int afterRefusal = Peer::Sequence(conn);
    // Empties the queue, so that the next frame has room and starts at q[0].
    Peer::TakeQueued(conn);
    ASSERT_TRUE(conn.SendCommand_V110(0x300, 0, nullptr));
    Bytes q = Peer::TakeQueued(conn);
    EXPECT_EQ(q[4] | (q[5] << 8), static_cast<int>((afterRefusal + 1) & 0xFFFF));
}

TEST(Frames, LimitsAndNullPayloads) {
    CNetConnection conn;
    conn.ResetCounter();
    std::vector<unsigned char> big(65525, 1);
    EXPECT_FALSE(conn.SendCommand_V110(0x300, 65525, big.data()));
    EXPECT_FALSE(conn.SendCommand_V110(0x300, 1, nullptr));
    EXPECT_FALSE(conn.SendCommand_V100(3, 1, nullptr));
    EXPECT_EQ(Peer::QueuedBytes(conn), 0u);
    EXPECT_EQ(Peer::Sequence(conn), 0u) << "refused arguments take no sequence number";

    // The largest V110 payload: 65524 bytes plus 12 of header and 4 of trailer make 65540.
    ASSERT_TRUE(conn.SendCommand_V110(0x300, 65524, big.data()));
    EXPECT_EQ(Peer::QueuedBytes(conn), 65540u);
}

TEST(Frames, V100FillsTheQueueExactlyAndRefusesWhole) {
    CNetConnection conn;
    std::vector<unsigned char> big(1048568, 7);
    // With its 8-byte header this payload fills the 1048576-byte queue to the last byte, so even
    // an empty frame is refused next.
    ASSERT_TRUE(conn.SendCommand_V100(9, 1048568, big.data()));
    EXPECT_EQ(Peer::FreeRoom(conn), 0u);
    EXPECT_FALSE(conn.SendCommand_V100(9, 0, nullptr));
    Bytes q = Peer::TakeQueued(conn);
    EXPECT_EQ(q.size(), 1048576u);
    EXPECT_FALSE(conn.SendCommand_V100(9, 1048569, big.data()));
    EXPECT_EQ(Peer::QueuedBytes(conn), 0u);
}

TEST(Frames, ConcurrentWritersNeverMixFrames) {
    CNetConnection conn;
    const int kThreads = 8;
    const int kFrames = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&conn, t] {
            // Length and content both identify the writer: thread t sends t * 37 + 1 bytes of
            // value t. All frames together take 342000 bytes, well below the queue's capacity, so
            // no send may fail.
            std::vector<unsigned char> payload(static_cast<std::size_t>(t * 37 + 1),
                                               static_cast<unsigned char>(t));
            for (int i = 0; i < kFrames; ++i) {
                // Commands 0 to 3 go out as V100 and 0x204 to 0x207 as V110, which mixes both
                // kinds in one queue.
                const unsigned short cmd = static_cast<unsigned short>(t < 4 ? t : 0x200 + t);
                ASSERT_TRUE(conn.SendCommand(cmd, static_cast<unsigned int>(payload.size()),
                                             payload.data()));
            }
        });
    }
    for (auto& th : threads) th.join();
    Bytes q = Peer::TakeQueued(conn);
    std::size_t off = 0;
    std::vector<int> counts(kThreads, 0);
    while (off < q.size()) {
        const bool v110 = q[off + 1] == 0x10;
        const unsigned int cmd = static_cast<unsigned int>(q[off + 2] | (q[off + 3] << 8));
        const int t = static_cast<int>(v110 ? cmd - 0x200 : cmd);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        const std::size_t lenOff = off + (v110 ? 8 : 4);
        // Two of the four length bytes are enough, as the longest payload is 260 bytes.
        const std::size_t len = static_cast<std::size_t>(q[lenOff] | (q[lenOff + 1] << 8));
        ASSERT_EQ(len, static_cast<std::size_t>(t * 37 + 1));
        const std::size_t body = off + (v110 ? 12 : 8);
        // V100 payloads are not scrambled; key 0 lets one comparison serve both kinds.
        const unsigned char key = v110 ? q[off + 4] : 0;
        for (std::size_t i = 0; i < len; ++i) {
            ASSERT_EQ(q[body + i] ^ key, t);
        }
        ++counts[static_cast<std::size_t>(t)];
        off = body + len + (v110 ? 4 : 0);
    }
    // A torn or partial frame would throw the walk off the frame boundaries; ending exactly at the
    // queue's size shows that none was left over.
    EXPECT_EQ(off, q.size());
    for (int c : counts) EXPECT_EQ(c, kFrames);
}

TEST(Frames, SendNetPackageKindFollowsTheVersion) {
    struct Case {
        unsigned short version;
        unsigned short command;
        bool v110;
    } cases[] = {{0x0100, 21, false}, {0x0110, 21, true}, {0, 21, true}, {0x0100, 0x4003, false}};
    for (const Case& c : cases) {
        CNetConnection conn;
        conn.ResetCounter();
        CNetPackage pkg;
        ASSERT_TRUE(pkg.Create(c.version, c.command, 16, nullptr));
        pkg << 0x01020304;
        // The casts set how many bytes are appended: 4 for the int, then 1 and 2, giving the 7
        // expected below.
        pkg << static_cast<unsigned char>(5);
        pkg << static_cast<unsigned short>(0x0706);
        ASSERT_TRUE(conn.SendNetPackage(pkg));
        Bytes q = Peer::TakeQueued(conn);
        ASSERT_EQ(q.size(), c.v110 ? 12u + 7 + 4 : 8u + 7) << c.version;
        EXPECT_EQ(q[1], c.v110 ? 0x10 : 0x00);
        EXPECT_EQ(q[2] | (q[3] << 8), c.command);
        EXPECT_EQ(pkg.GetDataSize(), 7u);
    }
}

}  // namespace
