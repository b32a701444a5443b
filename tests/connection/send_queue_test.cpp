// The send queue across connections: frames queued while closed go to the
// next server Connect reaches, and ClearSendQueue drops what has not started
// on the wire, whole frames only, from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/back_pressure.h"
#include "support/bytes.h"
#include "support/client_frames.h"
#include "support/connection_peer.h"
#include "support/lobby_server.h"
#include "support/point_at.h"
#include "support/wait.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;
using zf::test::ClientFrame;
using zf::test::ClientFrameReader;
using zf::test::ConnectWithSmallSendBuffer;
using zf::test::LobbyServer;
using zf::test::PausedReader;
using zf::test::PointAt;
using zf::test::WaitUntil;
using zf::test::Wide;
typedef CNetConnectionTestPeer Peer;

// The frames of one client's stream; fails the test on a malformed or
// unfinished stream.
std::vector<ClientFrame> FramesOf(const Bytes& stream) {
    ClientFrameReader reader;
    reader.Feed(stream.data(), stream.size());
    std::vector<ClientFrame> frames;
    ClientFrame f;
    while (reader.Next(f)) frames.push_back(f);
    EXPECT_FALSE(reader.Malformed());
    EXPECT_EQ(reader.Pending(), 0u) << "a frame cut short";
    return frames;
}

TEST(SendQueue, FramesQueuedForOneServerGoToTheNextUnlessCleared) {
    CNetConnection c;
    {
        LobbyServer first;
        PointAt(c, first);
        ASSERT_TRUE(c.Connect());
        c.Disconnect();
    }
    // Queued while closed, after the first server: the next Connect takes it
    // wherever it goes.
    ASSERT_TRUE(c.Login(Wide("alice").c_str(), Wide("secret").c_str(), Wide("second").c_str()));
    const unsigned int login = Peer::QueuedBytes(c);
    {
        LobbyServer second;
        PointAt(c, second);
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(second.WaitForBytes(login));
        EXPECT_EQ(FramesOf(second.Received()).at(0).command, 2) << "the Login";
        c.Disconnect();
    }
    // Cleared: nothing of it reaches the third; later frames do, whole.
    ASSERT_TRUE(c.Login(Wide("alice").c_str(), Wide("secret").c_str(), Wide("second").c_str()));
    unsigned char payload[] = {1, 2, 3};
    ASSERT_TRUE(c.SendCommand_V110(0x0123, sizeof payload, payload));
    const unsigned int queued = Peer::QueuedBytes(c);
    EXPECT_EQ(c.ClearSendQueue(), queued);
    EXPECT_EQ(Peer::QueuedBytes(c), 0u);
    EXPECT_EQ(c.ClearSendQueue(), 0u);

    LobbyServer third;
    PointAt(c, third);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.SendCommand_V100(7, sizeof payload, payload));
    ASSERT_TRUE(third.WaitForBytes(8 + sizeof payload));
    c.Disconnect();
    ASSERT_TRUE(third.WaitForClientClosed());
    const std::vector<ClientFrame> frames = FramesOf(third.Received());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, 7);
}

// A frame partly on the wire keeps its rest, so that the server gets it
// whole; only what follows it is dropped.
TEST(SendQueue, ClearingKeepsTheRestOfAFrameAlreadyOnTheWire) {
    LobbyServer server(PausedReader(16384));
    CNetConnection c;
    ASSERT_NO_FATAL_FAILURE(ConnectWithSmallSendBuffer(c, server));
    ASSERT_TRUE(server.WaitForClients(1));

    // Far more than the socket buffers hold, so that it stops part-way.
    std::vector<unsigned char> big(400000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(c.SendCommand_V100(9, static_cast<unsigned int>(big.size()), big.data()));
    // Its size as written, not as queued: the daemon may have sent part of
    // it already.
    const unsigned int bigFrame = 8 + static_cast<unsigned int>(big.size());
    ASSERT_TRUE(WaitUntil([&] { return Peer::QueuedBytes(c) < bigFrame; })) << "nothing sent";
    // The queue filled to the last byte behind it: the rest of the big frame
    // must stay without needing room of its own.
    unsigned char small[] = {4, 5, 6};
    ASSERT_TRUE(c.SendCommand_V110(0x0200, sizeof small, small));
    unsigned int smallFrames = 12 + sizeof small + 4;
    while (c.SendCommand_V100(11, sizeof small, small)) smallFrames += 8 + sizeof small;
    unsigned char one = 7;
    while (c.SendCommand_V100(12, 1, &one)) smallFrames += 8 + 1;
    while (c.SendCommand_V100(13, 0, nullptr)) smallFrames += 8;

    EXPECT_EQ(c.ClearSendQueue(), smallFrames);
    ASSERT_TRUE(c.SendCommand_V100(10, sizeof small, small));
    server.Resume();
    ASSERT_TRUE(server.WaitForBytes(bigFrame + 8 + sizeof small));
    c.Disconnect();
    ASSERT_TRUE(server.WaitForClientClosed());

    const std::vector<ClientFrame> frames = FramesOf(server.Received());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].command, 9);
    EXPECT_EQ(frames[0].payload, big);
    EXPECT_EQ(frames[1].command, 10);
}

// Writers queue, the daemon sends and another thread clears, all at once:
// the server sees only whole, unchanged frames.
TEST(SendQueue, ClearingFromAnotherThreadLeavesOnlyWholeFrames) {
    // The server reads nothing until the first clear, and the connection's
    // send buffer is small, so that the queue fills however quickly the
    // daemon and the writers run.
    LobbyServer server(PausedReader(0));
    CNetConnection c;
    ASSERT_NO_FATAL_FAILURE(ConnectWithSmallSendBuffer(c, server));

    // Writers go on until the server has had a good part of the stream and
    // the clearer has dropped something, so that sending and clearing meet
    // often (bounded by the frame count: a queue that stays full is cleared).
    const int kMostFramesPerWriter = 50000;
    const std::size_t kEnoughSent = 1000000;
    std::atomic<int> writersLeft{2};
    std::atomic<unsigned int> dropped{0};
    std::atomic<std::size_t> accepted{0};
    // Frame k of writer w: command 20 + w, payload of 1 + k % 2000 bytes,
    // every byte k % 251.
    auto writer = [&](unsigned short w) {
        std::vector<unsigned char> payload;
        for (int k = 0; k < kMostFramesPerWriter; ++k) {
            if (k % 64 == 0 && dropped.load() > 0 && server.WaitForBytes(kEnoughSent, 0, 0)) {
                break;
            }
            payload.assign(static_cast<std::size_t>(1 + k % 2000),
                           static_cast<unsigned char>(k % 251));
            while (!c.SendCommand_V100(static_cast<unsigned short>(20 + w),
                                       static_cast<unsigned int>(payload.size()), payload.data())) {
                std::this_thread::yield();  // queue full: the daemon drains it
            }
            accepted.fetch_add(8 + payload.size());
        }
        writersLeft.fetch_sub(1);
    };
    std::thread a(writer, 0), b(writer, 1);
    std::thread clearer([&] {
        // Clearing only a well-filled queue leaves the daemon plenty to send.
        while (writersLeft.load() > 0) {
            if (Peer::QueuedBytes(c) > 16 * 1024) dropped.fetch_add(c.ClearSendQueue());
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return dropped.load() > 0; }))
        << "the clearer never found anything to drop";
    server.Resume();
    a.join();
    b.join();
    clearer.join();
    // An empty queue is not enough: the daemon may still hold its last chunk,
    // which a Disconnect would cut. Everything not cleared must arrive first.
    ASSERT_TRUE(server.WaitForBytes(accepted.load() - dropped.load()))
        << server.Received().size() << " of " << accepted.load() << " - " << dropped.load()
        << " bytes arrived, " << Peer::QueuedBytes(c) << " still queued";
    c.Disconnect();
    ASSERT_TRUE(server.WaitForClientClosed());

    const Bytes stream = server.Received();
    std::size_t bytes = 0;
    for (const ClientFrame& f : FramesOf(stream)) {
        ASSERT_TRUE(f.command == 20 || f.command == 21) << f.command;
        ASSERT_FALSE(f.payload.empty());
        const unsigned char k = f.payload[0];
        for (unsigned char byte : f.payload) ASSERT_EQ(byte, k);
        bytes += 8 + f.payload.size();
    }
    EXPECT_EQ(bytes, stream.size());
    EXPECT_EQ(bytes, accepted.load() - dropped.load()) << "every frame not cleared arrived";
    EXPECT_GT(bytes, 0u) << "the daemon never sent anything";
}

}  // namespace
