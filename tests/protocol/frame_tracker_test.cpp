// FrameTracker: where the frames of a client stream end, however the stream
// is cut, and what it knows once the stream is not frames.
#include "protocol/frame_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/bytes.h"

namespace {

using zf::frames::FrameTracker;
using zf::test::Bytes;

struct Frame {
    bool v110;
    std::uint16_t command;
    std::uint32_t length;
};

// The frames back to back, and where each ends.
Bytes Stream(const std::vector<Frame>& frames, std::vector<std::size_t>* ends) {
    Bytes out;
    for (const Frame& f : frames) {
        const Bytes header = f.v110 ? Bytes{0x01,
                                            0x10,
                                            static_cast<unsigned char>(f.command),
                                            static_cast<unsigned char>(f.command >> 8),
                                            7,
                                            0,
                                            0,
                                            0,
                                            static_cast<unsigned char>(f.length),
                                            static_cast<unsigned char>(f.length >> 8),
                                            0,
                                            0}
                                    : Bytes{0x01,
                                            0x00,
                                            static_cast<unsigned char>(f.command),
                                            static_cast<unsigned char>(f.command >> 8),
                                            static_cast<unsigned char>(f.length),
                                            static_cast<unsigned char>(f.length >> 8),
                                            0,
                                            0};
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), f.length + (f.v110 ? 4u : 0u), 0xAB);
        ends->push_back(out.size());
    }
    return out;
}

// Followed one byte at a time, and in pieces of every size: after every
// byte the tracker knows the rest of the frame (of the header, inside one)
// and counts the frames ended; a piece stops behind each header it
// completes, with that header at hand.
TEST(FrameTracker, KnowsEveryFrameEndHoweverTheStreamIsCut) {
    const std::vector<Frame> frames = {
        {false, 3, 0}, {false, 0x10, 5}, {true, 0x0120, 0}, {true, 0x0121, 9}, {false, 2, 300}};
    std::vector<std::size_t> ends;
    const Bytes stream = Stream(frames, &ends);
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        SCOPED_TRACE(piece);
        FrameTracker tracker;
        std::size_t at = 0;
        std::size_t frame = 0;
        std::uint64_t headers = 0;
        while (at < stream.size()) {
            const std::size_t n = std::min(piece, stream.size() - at);
            const std::size_t took = tracker.Follow(stream.data() + at, n);
            ASSERT_GE(took, 1u);
            ASSERT_LE(took, n);
            at += took;
            if (tracker.HeadersCompleted() != headers) {
                headers = tracker.HeadersCompleted();
                ASSERT_LE(headers, frames.size());
                const Frame& f = frames[headers - 1];
                EXPECT_EQ(tracker.LastHeader().v110, f.v110);
                EXPECT_EQ(tracker.LastHeader().command, f.command);
                EXPECT_EQ(tracker.LastHeader().length, f.length);
            }
            while (frame < ends.size() && ends[frame] <= at) ++frame;
            EXPECT_EQ(tracker.FramesEnded(), frame) << "at " << at;
            const std::size_t start = frame == 0 ? 0 : ends[frame - 1];
            if (at == start) {
                EXPECT_EQ(tracker.BytesToFrameEnd(), 0u) << "at " << at;
            } else if (tracker.InBody()) {
                EXPECT_EQ(tracker.BytesToFrameEnd(), ends[frame] - at) << "at " << at;
            } else {
                const std::size_t header = frames[frame].v110 ? 12 : 8;
                const std::size_t need = at - start < 2 ? 2 : header;
                EXPECT_EQ(tracker.BytesToFrameEnd(), start + need - at) << "at " << at;
            }
        }
        EXPECT_EQ(tracker.FramesEnded(), frames.size());
        EXPECT_FALSE(tracker.Lost());
    }
}

// Bytes that begin no frame: the tracker is lost for good, knows no
// boundary and takes everything.
TEST(FrameTracker, AnUnknownMarkerLosesTheStream) {
    std::vector<std::size_t> ends;
    Bytes stream = Stream({{false, 3, 2}}, &ends);
    const Bytes junk = {0x02, 0x00, 1, 2, 3, 0x01, 0x00, 3, 0, 0, 0, 0, 0};
    stream.insert(stream.end(), junk.begin(), junk.end());
    FrameTracker tracker;
    std::size_t at = 0;
    while (at < stream.size()) at += tracker.Follow(stream.data() + at, stream.size() - at);
    EXPECT_TRUE(tracker.Lost());
    EXPECT_EQ(tracker.FramesEnded(), 1u);
    EXPECT_EQ(tracker.BytesToFrameEnd(), 0u);
    EXPECT_EQ(tracker.Follow(stream.data(), 5), 5u);
}

}  // namespace
