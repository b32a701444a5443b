// The frame decoder and the readable forms of frames: known frames, frames
// the library itself sends, streams cut anywhere, truncated and garbage input.
#include "tools/decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/bytes.h"
#include "support/lobby_server.h"
#include "zeffram/net_connection.h"
#include "zeffram/zeffram.h"

namespace {

using zf::test::Concat;
using zf::tools::Bytes;
using zf::tools::DecodeStream;
using zf::tools::DescribeEvent;
using zf::tools::Event;
using zf::tools::FrameDecoder;
using zf::tools::Sender;
using zf::tools::StreamReport;

// The parentheses matter: they pick the constructor that takes a count and a value. With braces,
// Bytes{n, b} would be a list of two bytes.
Bytes Repeat(unsigned char b, std::size_t n) {
    return Bytes(n, b);
}

// MD5 of zero bytes: the digest of an empty text.
const Bytes kEmptyDigest = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                            0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};

// Decodes a stream that should hold one event and returns that event's line. With any other number
// of events it returns text such as "events: 2", so a comparison fails with the count in its
// message and events[0] is not touched on an empty list.
std::string Only(const Bytes& stream, Sender sender = Sender::kClient) {
    const StreamReport report = DecodeStream(sender, stream);
    if (report.events.size() != 1) return "events: " + std::to_string(report.events.size());
    return DescribeEvent(report.events[0]);
}

// One table row: the bytes to decode and the line expected for them. A null line means that the
// loop checks just the number and kind of events, and the details are tested after it.
struct KnownFrame {
    const char* what;
    Bytes bytes;
    const char* line;
};

// The rows spell out the V100 layout: two marker bytes, a u16 command and a u32 payload length,
// both little-endian, then the payload. LeavSeat has length 6: a u32 table, where 02 01 00 00
// gives 258, and two single bytes. The Login length 0x25 is 37: a u16 text count, 3 characters and
// two digests of 16 bytes.
TEST(Decode, KnownClientFramesShowTheirFieldsByName) {
    const KnownFrame cases[] = {
        {"Login, first text abc, empty passwords",
         Concat({{0x01, 0x00, 0x02, 0x00, 0x25, 0, 0, 0, 0x03, 0x00, 'a', 'b', 'c'},
                 kEmptyDigest,
                 kEmptyDigest}),
         "offset 0: V100 Login (0x0002) len 37: user=\"abc\" "
         "password=d47674ac2c7e54972b55dccb0338e717 "
         "secondPassword=d47674ac2c7e54972b55dccb0338e717"},
        {"Login as the traffic log holds it",
         Concat({{0x01, 0x00, 0x02, 0x00, 0x22, 0, 0, 0, 0x00, 0x00}, Repeat(0, 32)}),
         "offset 0: V100 Login (0x0002) len 34: user=\"\" password=redacted "
         "secondPassword=redacted"},
        {"LeavSeat 258, 5, 6",
         {0x01, 0x00, 0x09, 0x00, 0x06, 0, 0, 0, 0x02, 0x01, 0x00, 0x00, 0x05, 0x06},
         "offset 0: V100 LeavSeat (0x0009) len 6: table=258 second=5 third=6"},
        {"SendChatMsg 1, 2, hi, 3, 4",
         {0x01, 0x00, 0x15, 0x00, 0x11, 0, 0, 0, 1, 0, 0,   0,  3,
          0,    0,    0,    4,    2,    0, 0, 0, 2, 0, 'h', 'i'},
         "offset 0: V100 SendChatMsg (0x0015) len 17: first=1 fourth=3 fifth=4 second=2 "
         "message=\"hi\""},
        {"BankTransport 1, -1",
         Concat({{0x01, 0x00, 0x23, 0x00, 0x0C, 0, 0, 0, 1, 0, 0, 0}, Repeat(0xFF, 8)}),
         "offset 0: V100 BankTransport (0x0023) len 12: first=1 amount=-1"},
        {"GetServerList",
         {0x01, 0x00, 0x11, 0x00, 0, 0, 0, 0},
         "offset 0: V100 GetServerList (0x0011) len 0"},
        {"a code no request sends",
         {0x01, 0x00, 0x77, 0x00, 0x03, 0, 0, 0, 0x01, 0x02, 0xFF},
         "offset 0: V100 0x0077 len 3: 01 02 ff"},
        {"a payload shorter than its layout",
         {0x01, 0x00, 0x09, 0x00, 0x05, 0, 0, 0, 0x02, 0x01, 0x00, 0x00, 0x05},
         "offset 0: V100 LeavSeat (0x0009) len 5: table=258 second=5 "
         "[payload ends inside third: 1 bytes needed, 0 left]"},
        {"a payload longer than its layout",
         {0x01, 0x00, 0x03, 0x00, 0x05, 0, 0, 0, 7, 0, 0, 0, 0xEE},
         "offset 0: V100 Logout (0x0003) len 5: userId=7 [1 bytes after the last field: ee]"},
        {"a text count beyond the payload",
         {0x01, 0x00, 0x08, 0x00, 0x0B, 0, 0, 0, 1, 0, 0, 0, 2, 3, 4, 0x09, 0x00, 'a', 'b'},
         "offset 0: V100 SitSeat (0x0008) len 11: table=1 second=2 third=3 fourth=4 "
         "[payload ends inside text: count 9, 2 bytes left]"},
        {"quotes, control characters, invalid and valid UTF-8 in a text",
         {0x01, 0x00, 0x08, 0x00, 0x10, 0,   0,   0,    1,    0,    0,    0,
          2,    3,    4,    0x07, 0x00, 'a', '"', '\\', '\n', 0xFF, 0xE4, 0xB8},
         "offset 0: V100 SitSeat (0x0008) len 16: table=1 second=2 third=3 fourth=4 "
         "text=\"a\\\"\\\\\\x0a\\xff\\xe4\\xb8\""},
        {"a request of the V100 catalogue sent as V110 with sequence 0 (not scrambled)",
         {0x01, 0x10, 0x03, 0x00, 0, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD},
         nullptr},
    };
    for (const KnownFrame& c : cases) {
        SCOPED_TRACE(c.what);
        const StreamReport report = DecodeStream(Sender::kClient, c.bytes);
        // The assertion on the count comes first because the next lines index events[0].
        ASSERT_EQ(report.events.size(), 1u);
        ASSERT_EQ(report.events[0].kind, Event::kFrame);
        if (c.line != nullptr) {
            EXPECT_EQ(DescribeEvent(report.events[0]), c.line);
            // A payload that does not fit its layout is a problem of the stream.
            const bool misfit = std::string(c.line).find(" [") != std::string::npos;
            // A payload that does not match its layout still yields a kFrame event with the fields
            // that could be read. The mismatch shows in the problem count and in the bracketed
            // note, so the marker " [" in an expected line decides between 1 and 0 problems. A
            // matching row whose text contained " [" would be taken for a misfit.
            EXPECT_EQ(report.problems, misfit ? 1u : 0u);
        }
    }
    // The last case: the trailer is wrong, and the kind differs from the catalogue's.
    const std::string line = Only(cases[11].bytes);
    // The V110 header has 12 bytes: marker, command, a u32 sequence and then the u32 length. The
    // trailer follows the payload and is read little-endian, so AA BB CC DD becomes 0xDDCCBBAA.
    // The match stops at the start of the expected value, which keeps the computed checksum out of
    // the test.
    EXPECT_NE(line.find("V110 Logout (0x0003) seq 0 len 4 trailer 0xDDCCBBAA BAD (expected 0x"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("userId=9 [the catalogue sends it as V100]"), std::string::npos) << line;
}

TEST(Decode, UnicodeTextsStayReadable) {
    // U+4E2D as UTF-8.
    const Bytes frame = {0x01, 0x00, 0x08, 0x00, 0x0C, 0,    0,    0,    1,    0,
                         0,    0,    2,    3,    4,    0x03, 0x00, 0xE4, 0xB8, 0xAD};
    // The three bytes form one complete UTF-8 character and pass through unchanged. In the table
    // above, the first two of them at the end of a text come out as \xe4\xb8, because the sequence
    // is incomplete. The length 12 is 4 + 3 bytes of numbers, a u16 count and 3 bytes of text.
    EXPECT_EQ(Only(frame),
              "offset 0: V100 SitSeat (0x0008) len 12: table=1 second=2 third=3 fourth=4 "
              "text=\"\xE4\xB8\xAD\"");
}

// The library's own frames: BanMac (V110) right after ResetCounter, and a
// Login, as the daemon thread writes them to a loopback server.
Bytes SentByTheLibrary(std::size_t expected, void (*queue)(CNetConnection&)) {
    // The checks in this helper are EXPECT and not ASSERT, because a fatal assertion returns
    // without a value and does not compile in a function that returns Bytes.
    zf::test::LobbyServer server;
    EXPECT_TRUE(InitZeffram(nullptr));
    Bytes bytes;
    {
        // The inner scope destroys the connection before UninitZeffram runs, so no connection
        // outlives the library's initialised state.
        CNetConnection connection;
        connection.SetServer(zf::test::LobbyServer::Host(), server.Port(), false);
        // The requests are queued before Connect, so they are already waiting, in the order of the
        // calls, when the connection opens.
        queue(connection);
        EXPECT_TRUE(connection.Connect());
        // Waiting for the expected number of bytes before Disconnect lets the frames reach the
        // server first. Received is then compared with a size the caller worked out by hand.
        EXPECT_TRUE(server.WaitForBytes(expected));
        connection.Disconnect();
        bytes = server.Received();
    }
    UninitZeffram();
    return bytes;
}

TEST(Decode, V110FrameOfTheLibraryIsDescrambledAndItsTrailerChecked) {
    // The lambda captures nothing, so it converts to the plain function pointer that the helper
    // takes. It returns void, which ASSERT_TRUE needs. A failed assertion leaves just the lambda,
    // and the size check below then stops the test.
    Bytes bytes = SentByTheLibrary(28, [](CNetConnection& c) {
        c.ResetCounter();
        const zwchar text[] = {'a', 'b', 0};
        ASSERT_TRUE(c.BanMac(1, text, -1));
    });
    // 28 bytes are a header of 12, a payload of 12 and a trailer of 4. The payload holds two
    // 32-bit numbers, a u16 count and the two characters.
    ASSERT_EQ(bytes.size(), 28u);
    const std::string line = Only(bytes);
    // rfind with position 0 matches at the start of the line or not at all, so this is a prefix
    // test. The sequence is 1 because BanMac is the first V110 frame after ResetCounter.
    EXPECT_EQ(line.rfind("offset 0: V110 BanMac (0x4003) seq 1 len 12 trailer 0x", 0), 0u) << line;
    EXPECT_NE(line.find(" ok: first=1 third=-1 text=\"ab\""), std::string::npos) << line;

    // The trailer fills bytes 24 to 27, so flipping a bit in byte 25 leaves header and payload
    // intact. The frame is still decoded and its text stays readable, but the trailer check fails
    // and counts as one problem.
    bytes[25] ^= 0x40;  // a trailer byte
    const StreamReport report = DecodeStream(Sender::kClient, bytes);
    ASSERT_EQ(report.events.size(), 1u);
    EXPECT_EQ(report.problems, 1u);
    EXPECT_NE(DescribeEvent(report.events[0]).find(" BAD (expected 0x"), std::string::npos);
    EXPECT_NE(DescribeEvent(report.events[0]).find("text=\"ab\""), std::string::npos);
}

TEST(Decode, StreamCutAnywhereGivesTheSameFrames) {
    // Header and payload of Login (8 + 37), header, payload and trailer of BanMac (12 + 13 + 4),
    // and LeavSeat as a whole (8 + 6) give 88 bytes. LeavSeat therefore starts at 45 + 29 = 74,
    // the offset expected below.
    const std::size_t size = 8 + 37 + 12 + 13 + 4 + 14;
    const Bytes stream = SentByTheLibrary(size, [](CNetConnection& c) {
        const zwchar abc[] = {'a', 'b', 'c', 0};
        const zwchar none[] = {0};
        ASSERT_TRUE(c.Login(abc, none, none));
        c.ResetCounter();
        ASSERT_TRUE(c.BanMac(1, abc, 2));
        ASSERT_TRUE(c.LeavSeat(258, 5, 6));
    });
    ASSERT_EQ(stream.size(), size);
    const StreamReport whole = DecodeStream(Sender::kClient, stream);
    ASSERT_EQ(whole.frames, 3u);
    EXPECT_EQ(whole.problems, 0u);
    EXPECT_EQ(DescribeEvent(whole.events[0]),
              "offset 0: V100 Login (0x0002) len 37: user=\"abc\" "
              "password=d47674ac2c7e54972b55dccb0338e717 "
              "secondPassword=d47674ac2c7e54972b55dccb0338e717");
    EXPECT_EQ(DescribeEvent(whole.events[2]),
              "offset 74: V100 LeavSeat (0x0009) len 6: table=258 second=5 third=6");

    // Pieces of one byte split every header and every number. Sizes 3, 7 and 13 do not divide 88,
    // so frame borders fall inside pieces and the last piece is shorter: with 13 it starts at 78
    // and has 10 bytes.
    for (std::size_t piece : {1u, 2u, 3u, 7u, 13u}) {
        SCOPED_TRACE(piece);
        // A new decoder for each piece size, since a decoder keeps unread bytes and its stream
        // offset between calls.
        FrameDecoder decoder(Sender::kClient);
        std::vector<std::string> lines;
        Event event;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // One piece can complete no frame, one or several, so the decoder is drained until
            // Next returns false before more is fed.
            decoder.Feed(stream.data() + at, std::min(piece, stream.size() - at));
            while (decoder.Next(&event)) lines.push_back(DescribeEvent(event));
        }
        // Finish marks the end of the input, after which a leftover would be reported as
        // truncated. The stream ends on a frame border, so the count of three also proves that
        // nothing is left over.
        decoder.Finish();
        while (decoder.Next(&event)) lines.push_back(DescribeEvent(event));
        ASSERT_EQ(lines.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i], DescribeEvent(whole.events[i]));
    }
}

// The Logout frame of 12 bytes comes first and must be decoded normally, so the cut frame starts
// at offset 12. With 20 bytes kept, the header of 8 is complete and the full size, 8 + 37 = 45, is
// known. The dump then stops after 16 bytes with an ellipsis. With 5 or 1 bytes kept, the command
// and the size cannot be named.
TEST(Decode, TruncatedLastFrameIsReported) {
    const Bytes logout = {0x01, 0x00, 0x03, 0x00, 0x04, 0, 0, 0, 7, 0, 0, 0};
    const Bytes login = Concat({{0x01, 0x00, 0x02, 0x00, 0x25, 0, 0, 0, 0x03, 0x00, 'a', 'b', 'c'},
                                kEmptyDigest,
                                kEmptyDigest});
    struct Case {
        std::size_t keep;  // bytes of the Login frame left
        const char* line;
    };
    const Case cases[] = {
        {20,
         "offset 12: truncated frame, 20 bytes of 45 (V100 Login (0x0002)): "
         "01 00 02 00 25 00 00 00 03 00 61 62 63 d4 1d 8c ..."},
        {5, "offset 12: truncated frame, 5 bytes, header incomplete: 01 00 02 00 25"},
        {1, "offset 12: truncated frame, 1 bytes, header incomplete: 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        const Bytes file = Concat(
            {logout, Bytes(login.begin(), login.begin() + static_cast<std::ptrdiff_t>(c.keep))});
        const StreamReport report = DecodeStream(Sender::kClient, file);
        ASSERT_EQ(report.events.size(), 2u);
        EXPECT_EQ(report.frames, 1u);
        // The cut frame counts as a problem and not as a frame, so both counts are 1 although
        // there are two events.
        EXPECT_EQ(report.problems, 1u);
        EXPECT_EQ(DescribeEvent(report.events[0]),
                  "offset 0: V100 Logout (0x0003) len 4: userId=7");
        EXPECT_EQ(report.events[1].kind, Event::kTruncated);
        EXPECT_EQ(DescribeEvent(report.events[1]), c.line);
    }
}

TEST(Decode, GarbageIsSkippedUntilAFrameThatMakesSense) {
    const Bytes logout = {0x01, 0x00, 0x03, 0x00, 0x04, 0, 0, 0, 7, 0, 0, 0};
    // Server markers, text, and a V110 header whose length is over the limit.
    const Bytes junk = {0x00, 0x01, 'x', 'y', 0x01, 0x10, 0x03, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    // Each junk run has 16 bytes and each Logout 12, so the events start at 0, 16, 28 and 44. A
    // whole run becomes one event and one problem, however many bytes it has, and decoding resumes
    // at the exact start of the next frame.
    const StreamReport report = DecodeStream(Sender::kClient, Concat({junk, logout, junk, logout}));
    ASSERT_EQ(report.events.size(), 4u);
    EXPECT_EQ(report.frames, 2u);
    EXPECT_EQ(report.problems, 2u);
    EXPECT_EQ(DescribeEvent(report.events[0]),
              "offset 0: garbage, 16 bytes skipped: "
              "00 01 78 79 01 10 03 00 00 00 00 00 ff ff 00 00");
    EXPECT_EQ(DescribeEvent(report.events[1]), "offset 16: V100 Logout (0x0003) len 4: userId=7");
    EXPECT_EQ(report.events[2].offset, 28u);
    EXPECT_EQ(DescribeEvent(report.events[3]), "offset 44: V100 Logout (0x0003) len 4: userId=7");
}

// Frames made by BuildFrame must survive the way back through the decoder in both kinds. For the
// V110 frame, sequence, payload and trailer are compared with what went in.
TEST(Decode, ServerFramesUseTheServerMarkers) {
    const Bytes payload = {0, 0, 0, 0, 2, 0, 'o', 'k'};
    const Bytes stream =
        Concat({zf::tools::BuildFrame(Sender::kServer, false, 0x0002, 0, payload),
                zf::tools::BuildFrame(Sender::kServer, true, 0x4003, 0x1234, payload)});
    EXPECT_EQ(stream[0], 0x00);
    EXPECT_EQ(stream[1], 0x01);
    const StreamReport asServer = DecodeStream(Sender::kServer, stream);
    ASSERT_EQ(asServer.frames, 2u);
    EXPECT_EQ(asServer.problems, 0u);
    EXPECT_EQ(asServer.events[1].frame.sequence, 0x1234u);
    EXPECT_EQ(asServer.events[1].frame.payload, payload);
    EXPECT_TRUE(asServer.events[1].frame.TrailerOk());
    // Read as client frames, the same bytes are garbage only.
    const StreamReport asClient = DecodeStream(Sender::kClient, stream);
    EXPECT_EQ(asClient.frames, 0u);
}

// Any input: every byte is accounted for exactly once, in order, and nothing
// is read out of bounds (the sanitizer builds check that).
TEST(Decode, RandomInputIsAccountedForByteByByte) {
    // The fixed seed makes each run use the same inputs, so a failure can be repeated.
    std::mt19937 random(12345);
    const Bytes markers[] = {{0x01, 0x00}, {0x01, 0x10}};
    for (int round = 0; round < 300; ++round) {
        Bytes input;
        const std::size_t pieces = random() % 12;
        for (std::size_t i = 0; i < pieces; ++i) {
            // Frame-like pieces with random lengths among random bytes.
            if (random() % 2 == 0) {
                const Bytes& m = markers[random() % 2];
                input.insert(input.end(), m.begin(), m.end());
                for (int k = 0; k < 10; ++k) {
                    // Ten bytes after the two of the marker complete a V110 header of 12. The byte
                    // with k equal to 6 lands at offset 8, the low byte of the V110 length, and
                    // gets a wider range, 0 to 39. The small values elsewhere make plausible
                    // headers far more frequent than plain random bytes would.
                    input.push_back(
                        static_cast<unsigned char>(k == 6 ? random() % 40 : random() % 8));
                }
            }
            const std::size_t n = random() % 40;
            for (std::size_t k = 0; k < n; ++k)
                input.push_back(static_cast<unsigned char>(random()));
        }
        const StreamReport report = DecodeStream(Sender::kClient, input);
        std::size_t at = 0;
        for (const Event& event : report.events) {
            // An event has to start where the one before it ended. A skipped byte makes the offset
            // too large, a byte reported twice makes it too small. The final comparison catches a
            // tail that no event covers, and for empty input it holds with no events at all.
            ASSERT_EQ(event.offset, at);
            at += event.size;
        }
        ASSERT_EQ(at, input.size());
    }
}

}  // namespace
