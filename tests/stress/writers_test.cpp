// Sixteen writer threads queue frames of both kinds and random sizes while
// the daemon thread (and now and then Flush, from another thread) sends to a
// deliberately slow reader, so that sends are cut short and the send queue
// fills. The server must receive every frame
// whose request returned true, whole and exactly once, each thread's frames
// in the order that thread queued them, and none of those that returned
// false.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "support/back_pressure.h"
#include "support/client_frames.h"
#include "support/lobby_server.h"
#include "support/point_at.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::ClientFrame;
using zf::test::ClientFrameReader;
using zf::test::Fnv1a;
using zf::test::LobbyServer;

const unsigned kWriters = 16;
const unsigned kFramesEach = 400;
const unsigned short kV100Base = 0x50;  // command = base + writer
const unsigned short kV110Base = 0x5000;

// The trailer computation, reached through its protected member.
class TrailerCheck : public CNetConnection {
  public:
    unsigned int Crc(const Bytes& b) {
        return GetCRC(b.data(), static_cast<unsigned int>(b.size()));
    }
};

// What writer w sends as its frame i: the kind, and a payload that begins with
// i and is otherwise derived from (w, i).
struct Planned {
    bool v110;
    Bytes payload;
};

Planned Plan(unsigned w, unsigned i) {
    std::mt19937 random(w * 100003u + i);
    Planned p;
    p.v110 = random() % 2 == 0;
    const std::size_t most = random() % 20 == 0 ? (p.v110 ? 65524 : 40000) : 3000;
    p.payload.resize(4 + random() % (most - 3));
    for (unsigned char& b : p.payload) b = static_cast<unsigned char>(random());
    for (unsigned k = 0; k < 4; ++k) p.payload[k] = static_cast<unsigned char>(i >> (8 * k));
    return p;
}

TEST(Writers, SixteenThreadsToASlowReaderLoseNothingAndGetOnlyTheirRefusals) {
    LobbyServer::ReadPolicy slow;
    slow.chunk = 8192;
    slow.pauseMs = 1;
    slow.receiveBuffer = 16384;
    LobbyServer server(slow);
    CNetConnection conn;
    ASSERT_NO_FATAL_FAILURE(zf::test::ConnectWithSmallSendBuffer(conn, server));

    std::vector<std::vector<bool>> accepted(kWriters, std::vector<bool>(kFramesEach));
    std::atomic<std::size_t> acceptedBytes{0};
    std::vector<std::thread> writers;
    for (unsigned w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (unsigned i = 0; i < kFramesEach; ++i) {
                Planned p = Plan(w, i);
                const unsigned int n = static_cast<unsigned int>(p.payload.size());
                const bool ok =
                    p.v110 ? conn.SendCommand_V110(static_cast<unsigned short>(kV110Base + w), n,
                                                   p.payload.data())
                           : conn.SendCommand_V100(static_cast<unsigned short>(kV100Base + w), n,
                                                   p.payload.data());
                accepted[w][i] = ok;
                if (ok) {
                    acceptedBytes += (p.v110 ? 16 : 8) + p.payload.size();
                } else {
                    // The queue is full: give the reader a moment, drop the frame.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    // Flush from yet another thread, now and then, competes with the daemon's
    // send step for the queue; bytes must still leave in queue order.
    std::atomic<bool> writing{true};
    std::thread flusher([&] {
        while (writing) {
            conn.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (auto& t : writers) t.join();
    writing = false;
    flusher.join();
    ASSERT_TRUE(server.WaitForBytes(acceptedBytes, 0, 120000))
        << server.Received().size() << " of " << acceptedBytes << " bytes";
    const Bytes stream = server.Received();
    EXPECT_EQ(stream.size(), acceptedBytes.load()) << "no byte more than was accepted";

    // Take the stream apart and hold it against the plan.
    ClientFrameReader reader;
    reader.Feed(stream.data(), stream.size());
    TrailerCheck crc;
    std::vector<unsigned> next(kWriters, 0);
    std::vector<std::uint32_t> lastSequence(kWriters, 0);
    std::vector<bool> seenV110(kWriters, false);
    std::vector<std::uint32_t> sentSum(kWriters, 2166136261u), gotSum(kWriters, 2166136261u);
    std::size_t frames = 0;
    ClientFrame f;
    while (reader.Next(f)) {
        ++frames;
        const unsigned w = static_cast<unsigned>(f.command - (f.v110 ? kV110Base : kV100Base));
        ASSERT_LT(w, kWriters) << "command " << f.command;
        ASSERT_GE(f.payload.size(), 4u);
        const unsigned i = static_cast<unsigned>(f.payload[0] | f.payload[1] << 8 |
                                                 f.payload[2] << 16 | f.payload[3] << 24);
        // The frames this writer had refused in between never arrive.
        while (next[w] < i && !accepted[w][next[w]]) ++next[w];
        ASSERT_EQ(i, next[w]) << "writer " << w << ": frames in queue order, none missing";
        ASSERT_TRUE(accepted[w][i]);
        const Planned p = Plan(w, i);
        ASSERT_EQ(f.v110, p.v110);
        ASSERT_TRUE(f.payload == p.payload) << "writer " << w << " frame " << i << " whole";
        if (f.v110) {
            EXPECT_EQ(f.trailer, crc.Crc(f.checked));
            if (seenV110[w]) {
                EXPECT_GT(static_cast<std::int32_t>(f.sequence - lastSequence[w]), 0)
                    << "a writer's V110 numbers increase";
            }
            seenV110[w] = true;
            lastSequence[w] = f.sequence;
        }
        gotSum[w] = Fnv1a(f.payload.data(), f.payload.size(), gotSum[w]);
        ++next[w];
    }
    EXPECT_FALSE(reader.Malformed());
    EXPECT_EQ(reader.Pending(), 0u) << "no partial frame";

    std::size_t acceptedFrames = 0, refused = 0;
    for (unsigned w = 0; w < kWriters; ++w) {
        for (unsigned i = 0; i < kFramesEach; ++i) {
            if (!accepted[w][i]) {
                ++refused;
                continue;
            }
            ++acceptedFrames;
            const Planned p = Plan(w, i);
            sentSum[w] = Fnv1a(p.payload.data(), p.payload.size(), sentSum[w]);
        }
        while (next[w] < kFramesEach && !accepted[w][next[w]]) ++next[w];
        EXPECT_EQ(next[w], kFramesEach) << "writer " << w << ": every accepted frame arrived";
        EXPECT_EQ(gotSum[w], sentSum[w]) << "writer " << w;
    }
    EXPECT_EQ(frames, acceptedFrames);
    EXPECT_GT(refused, 0u) << "the slow reader should have filled the queue";
    RecordProperty("frames_accepted", static_cast<int>(acceptedFrames));
    RecordProperty("frames_refused", static_cast<int>(refused));
    RecordProperty("bytes_accepted", static_cast<int>(acceptedBytes.load()));
    conn.Disconnect();
}

// A writer that keeps the queue full does not hold the daemon thread in its
// send loop: a Disconnect ends the daemon within its wait while the writer
// goes on queuing, to a server that reads as fast as it can.
TEST(Writers, AWriterThatKeepsTheQueueFullDoesNotHoldTheDaemon) {
    LobbyServer server;
    CNetConnection conn;
    zf::test::PointAt(conn, server);
    ASSERT_TRUE(conn.Connect());
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::vector<unsigned char> payload(30000, 0x33);
        while (writing) conn.SendCommand_V100(21, 30000, payload.data());
    });
    ASSERT_TRUE(server.WaitForBytes(1 << 20)) << "the daemon sends";
    conn.Disconnect();
    EXPECT_TRUE(conn.WaitForDisconnecting(zf::test::kDeadlineMs))
        << "the daemon went on sending after the close";
    EXPECT_TRUE(server.WaitForClientClosed());
    writing = false;
    writer.join();
}

}  // namespace
