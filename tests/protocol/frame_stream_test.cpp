// FrameStream against a source that cuts the stream into reads of every
// size: each frame comes out whole, in order, de-scrambled where it lies in
// the buffer, with one completed header per frame; malformed headers end the
// stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "protocol/frame_receiver.h"
#include "protocol/frames.h"
#include "support/bytes.h"

namespace {

namespace frames = zf::frames;
using zf::FrameStream;
using zf::test::Bytes;

// Serves a byte string in reads of at most cut bytes; then would-block.
class CutSource final : public zf::ByteSource {
  public:
    CutSource(const Bytes& bytes, std::size_t cut) : m_bytes(bytes), m_cut(cut) {}
    int Peek(unsigned char*, int) override { return -1; }  // FrameStream never peeks
    // Hands out the smallest of the caller's room, the cut and what is left. With the source used
    // up that is 0, which becomes -1 with a would-block error, so the receiver sees a quiet
    // connection and not a closed one.
    int Read(unsigned char* buffer, int n) override {
        const std::size_t k = std::min({static_cast<std::size_t>(n), m_cut, m_bytes.size() - m_at});
        if (k == 0) return -1;
        std::copy(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at + k), buffer);
        m_at += k;
        return static_cast<int>(k);
    }
    int Error() override { return zf::plat::kWsaWouldBlock; }
    bool Done() const { return m_at == m_bytes.size(); }

  private:
    // A reference, so the byte string must outlive the source and keep its contents while reads go
    // on.
    const Bytes& m_bytes;
    std::size_t m_cut;
    std::size_t m_at = 0;
};

struct Sent {
    std::uint16_t command;
    Bytes payload;  // as the listener is to see it
};

// A server frame; V110 with the payload scrambled by the sequence's low byte.
Bytes ServerFrame(const Sent& frame, bool v110, std::uint32_t sequence) {
    const std::size_t header = v110 ? frames::kV110HeaderSize : frames::kV100HeaderSize;
    const auto length = static_cast<std::uint32_t>(frame.payload.size());
    // The fill value stays in the trailer, since the steps below write just the header and
    // payload; the receiver has to step over those bytes without handing them out.
    Bytes bytes(header + frame.payload.size() + (v110 ? frames::kTrailerSize : 0), 0xEE);
    if (v110) {
        frames::PutV110Header(bytes.data(), frames::kServerMarkerV110, frame.command, sequence,
                              length);
    } else {
        frames::PutV100Header(bytes.data(), frames::kServerMarkerV100, frame.command, length);
    }
    std::copy(frame.payload.begin(), frame.payload.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(header));
    // Runs after the copy and covers the payload alone, leaving header and trailer as they are.
    // The cast keeps the low byte: sequence 0x12345603 scrambles with 0x03.
    if (v110) frames::Scramble(bytes.data() + header, length, static_cast<unsigned char>(sequence));
    return bytes;
}

Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes bytes(n);
    // The step of 31 is odd, so the values repeat only after 256 bytes, and the seed shifts the
    // whole run. A payload that is displaced or taken from a neighbouring frame therefore compares
    // unequal.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + seed);
    return bytes;
}

TEST(FrameStream, FramesComeOutWholeInPlaceForEveryCut) {
    // Small and largest frames of both kinds, several times round the buffer.
    std::vector<Sent> sent;
    std::vector<bool> v110;
    Bytes stream;
    const std::size_t lengths[] = {0, 3, 8, 1000, 65536 - frames::kTrailerSize, 65536, 17};
    for (int round = 0; round < 4; ++round) {
        for (std::size_t length : lengths) {
            for (bool numbered : {false, true}) {
                // The trailer shares the 65536-byte limit with a V110 payload, so the full 65536
                // is sent as V100 only. That leaves 13 frames a round, 52 in all.
                if (numbered && length > 65536 - frames::kTrailerSize) continue;
                // The index is taken before the push and feeds the command, the pattern seed and
                // the sequence, so each frame differs from the others in all three.
                const auto n = static_cast<std::uint32_t>(sent.size());
                sent.push_back({static_cast<std::uint16_t>(0x100 + n), Pattern(length, n)});
                v110.push_back(numbered);
                const Bytes frame = ServerFrame(sent.back(), numbered, 0x12345600u + n);
                stream.insert(stream.end(), frame.begin(), frame.end());
            }
        }
    }
    std::vector<unsigned char> buffer(131072);
    for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{13}, std::size_t{4096},
                            std::size_t{65536}, buffer.size()}) {
        SCOPED_TRACE(cut);
        CutSource source(stream, cut);
        FrameStream receiver(buffer.data(), buffer.size());
        std::size_t got = 0, headers = 0;
        while (!source.Done() || receiver.Buffered() > 0) {
            FrameStream::Result r;
            while ((r = receiver.Next()) == FrameStream::Result::kFrame) {
                // A header may complete in a call that still lacks the payload, so it is counted
                // here and again after kNeedBytes below. The later call that delivers the frame
                // must not report it a second time, or the total exceeds the frames sent.
                headers += receiver.HeaderCompleted() ? 1u : 0u;
                ASSERT_LT(got, sent.size());
                EXPECT_EQ(receiver.Command(), sent[got].command);
                const Bytes payload(receiver.Payload(), receiver.Payload() + receiver.Length());
                EXPECT_EQ(payload, sent[got].payload) << "frame " << got;
                // Both ends of the payload must lie inside the caller's buffer, which shows that
                // it was not copied elsewhere.
                EXPECT_GE(receiver.Payload(), buffer.data());
                EXPECT_LE(receiver.Payload() + receiver.Length(), buffer.data() + buffer.size());
                ++got;
            }
            ASSERT_EQ(r, FrameStream::Result::kNeedBytes);
            headers += receiver.HeaderCompleted() ? 1u : 0u;
            // Once the source is used up Fill would return -1 and trip the assertion below;
            // leaving here lets the checks after the loop judge any leftover bytes.
            if (source.Done()) break;
            ASSERT_GT(receiver.Fill(source), 0);
        }
        EXPECT_EQ(got, sent.size());
        EXPECT_EQ(headers, sent.size()) << "one completed header per frame";
        EXPECT_EQ(receiver.Buffered(), 0u);
        EXPECT_EQ(receiver.Fill(source), -1) << "an empty source would block";
    }
}

// A read that takes all the room it has may leave more in the source; a
// shorter one took all there was (a run reads again only after the first).
TEST(FrameStream, AReadTellsWhetherItTookAllItsRoom) {
    struct Read {
        int got;
        bool filled;
    };
    struct Case {
        const char* name;
        std::size_t frames;  // of kFrameBytes each, in the source
        std::vector<Read> reads;
    };
    // The capacity is a whole number of frames, so a read that fills it ends on a frame boundary
    // and the drain below empties the buffer. With 75 frames the first read gets 70000 bytes and
    // the second the other 5000.
    const std::size_t kFrameBytes = 1000, kCapacity = 70 * kFrameBytes;
    const Case cases[] = {
        {"less than the room", 1, {{1000, false}, {-1, false}}},
        {"as much as the room", 70, {{70000, true}, {-1, false}}},
        {"more than the room", 75, {{70000, true}, {5000, false}, {-1, false}}},
    };
    std::vector<unsigned char> buffer(kCapacity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        for (std::size_t i = 0; i < c.frames; ++i) {
            const Bytes frame = ServerFrame(
                {0x30, Pattern(kFrameBytes - frames::kV100HeaderSize, static_cast<unsigned>(i))},
                false, 0);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        // The cut is the whole stream, so what limits a read is the receiver's room.
        CutSource source(stream, stream.size());
        FrameStream receiver(buffer.data(), buffer.size());
        for (const Read& read : c.reads) {
            EXPECT_EQ(receiver.Fill(source), read.got);
            EXPECT_EQ(receiver.Filled(), read.filled);
            while (receiver.Next() == FrameStream::Result::kFrame) {
            }
            EXPECT_EQ(receiver.Buffered(), 0u);
        }
    }
}

TEST(FrameStream, MalformedHeadersAreProtocolErrors) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool headerCompleted;
    };
    // The marker cases fail on the first two bytes. The lengths are little-endian: the V100 one is
    // 0x00010001, or 65537, one over the limit. The V110 one is 65533, which fits alone but not
    // with its 4-byte trailer. In the last, 0xFFFFFFFF plus 4 wraps to 3 in 32 bits and would look
    // small enough.
    const Case cases[] = {
        {"client marker", zf::test::Hex("01 00 11 00 00 00 00 00"), false},
        {"unknown marker", zf::test::Hex("7F 7F"), false},
        {"V100 payload over the buffer", zf::test::Hex("00 01 22 00 01 00 01 00"), true},
        {"V110 payload and trailer over the buffer",
         zf::test::Hex("10 01 22 00 01 00 00 00 FD FF 00 00"), true},
        {"V110 length wrapping with the trailer",
         zf::test::Hex("10 01 22 00 01 00 00 00 FF FF FF FF"), true},
    };
    std::vector<unsigned char> buffer(131072);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutSource source(c.bytes, c.bytes.size());
        FrameStream receiver(buffer.data(), buffer.size());
        ASSERT_EQ(receiver.Fill(source), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(receiver.Next(), FrameStream::Result::kProtocolError);
        EXPECT_EQ(receiver.HeaderCompleted(), c.headerCompleted);
        // The command is checked only where a header was completed; an oversized length still
        // leaves it readable after the error.
        if (c.headerCompleted) {
            EXPECT_EQ(receiver.Command(), 0x22);
        }
    }
}

}  // namespace
