// DigestRedactor: the digest fields of V100 request frames come out as zeros,
// every other byte unchanged, however the stream is cut into calls.
#include "protocol/log_redaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/connection_peer.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;

using zf::test::Hex;
using zf::test::operator+;

Bytes Le32(std::uint32_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

// A piece of a payload: plain bytes stay in the log, secret ones become zeros.
struct Piece {
    Bytes bytes;
    bool secret;
};
Piece P(const std::string& hex) {
    return {Hex(hex), false};
}
Piece S(unsigned char fill, std::size_t n = 16) {
    return {Bytes(n, fill), true};
}

// A byte stream as sent, and the form the log must hold.
struct Stream {
    Bytes sent;
    Bytes logged;

    void Add(const Bytes& bytes, bool secret) {
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        if (secret) {
            logged.insert(logged.end(), bytes.size(), 0);
        } else {
            logged.insert(logged.end(), bytes.begin(), bytes.end());
        }
    }
    void V100(unsigned short code, const std::vector<Piece>& pieces) {
        std::uint32_t n = 0;
        for (const Piece& p : pieces) n += static_cast<std::uint32_t>(p.bytes.size());
        Add({0x01, 0x00, static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8)},
            false);
        Add(Le32(n), false);
        for (const Piece& p : pieces) Add(p.bytes, p.secret);
    }
    // V110 frames pass unchanged; payload and trailer are arbitrary bytes here.
    void V110(unsigned short code, std::uint32_t sequence, const Bytes& payload) {
        Add({0x01, 0x10, static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8)},
            false);
        Add(Le32(sequence), false);
        Add(Le32(static_cast<std::uint32_t>(payload.size())), false);
        Add(payload, false);
        Add(Hex("A1 B2 C3 D4"), false);
    }
};

// Login, Signup, UnBindHardwareId and ConfirmBankOperation (and the other
// digest carriers) mixed with V110 frames and plain V100 frames, with the
// odd shapes a payload can take.
Stream MixedStream() {
    Stream s;
    s.V100(2, {P("03 00 61 62 63"), S(0xD1), S(0xD2)});                        // Login
    s.V110(0x4003, 7, Hex("01 00 00 00 FF FF FF FF 02 00 61 62"));             // BanMac
    s.V100(2, {P("00 00"), S(0xD3), S(0xD4)});                                 // Login, no user
    s.V100(19, {P("01 00 00 00"), S(0xD5), S(0xD6), P("02 00 00 00")});        // Signup
    s.V100(9, {P("02 01 00 00 05 06")});                                       // LeavSeat
    s.V100(26, {P("01 00 00 00"), S(0xD7), P("05 68 65 6C 6C 6F"), S(0xD8)});  // UnBindHardwareId
    s.V100(28, {});                                                            // GetClientVer
    s.V100(26, {P("01 00 00 00"), S(0xD9), P("00"), S(0xDA)});                 // empty short text
    s.V110(2, 0x100, Hex("03 00 61 62 63") + Bytes(32, 0xEE));  // a V110 frame is never touched
    s.V100(30, {P("01 00 00 00 02"), S(0xDB), S(0xDC), P("08 07 06 05 04 03 02 01 09 00 00 00")});
    s.V100(24, {P("01 00 00 00"), S(0xDD), P("FF FF FF FF FF FF FF FF")});  // AccessBank
    s.V100(25, {P("01 00 00 00"), S(0xDE)});                                // BindHardwareId
    s.V110(0x0100, 1, {});
    s.V100(2, {P("01 00 41"), S(0xDF), S(0xE0), P("EE EE EE")});  // bytes past the layout
    s.V100(2, {P("03 00 61 62 63"), S(0xE1, 5)});                 // payload ends in a digest
    s.V100(2, {P("FF FF 61 62 63 64")});                          // count beyond the payload
    s.V100(26, {P("01 00 00 00"), S(0xE2, 16), P("09")});         // ends after the count
    s.V100(19, {P("01 00")});                                     // ends inside an integer
    s.V100(21, {P("01 00 00 00 03 00 00 00 04 02 00 00 00 02 00 68 69")});  // no digests
    s.V100(30, {P("01 00 00 00 02"), S(0xE3), S(0xE4), P("08 07 06 05 04 03 02 01 09 00 00 00")});
    return s;
}

// Feeds the stream in pieces of the given sizes (the last one repeated).
Bytes Redact(const Bytes& in, const std::vector<std::size_t>& cuts) {
    zf::req::DigestRedactor redactor;
    Bytes out(in.size(), 0x77);
    std::size_t at = 0;
    for (std::size_t i = 0; at < in.size(); ++i) {
        const std::size_t n = std::min(cuts[std::min(i, cuts.size() - 1)], in.size() - at);
        redactor.Process(in.data() + at, out.data() + at, n);
        at += n;
    }
    return out;
}

TEST(DigestRedactor, WholeStream) {
    const Stream s = MixedStream();
    EXPECT_EQ(Redact(s.sent, {s.sent.size()}), s.logged);
}

TEST(DigestRedactor, ByteByByteAndInFixedSteps) {
    const Stream s = MixedStream();
    for (std::size_t step = 1; step <= 40; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(Redact(s.sent, {step}), s.logged);
    }
}

TEST(DigestRedactor, SplitAtEveryPoint) {
    const Stream s = MixedStream();
    for (std::size_t cut = 0; cut <= s.sent.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(Redact(s.sent, {cut, s.sent.size()}), s.logged);
    }
}

TEST(DigestRedactor, InPlace) {
    const Stream s = MixedStream();
    Bytes buffer = s.sent;
    zf::req::DigestRedactor redactor;
    redactor.Process(buffer.data(), buffer.data(), 11);
    redactor.Process(buffer.data() + 11, buffer.data() + 11, buffer.size() - 11);
    EXPECT_EQ(buffer, s.logged);
}

TEST(DigestRedactor, ZeroLengthCallsChangeNothing) {
    const Stream s = MixedStream();
    zf::req::DigestRedactor redactor;
    Bytes out(s.sent.size());
    for (std::size_t i = 0; i < s.sent.size(); ++i) {
        redactor.Process(s.sent.data() + i, out.data() + i, 0);
        redactor.Process(s.sent.data() + i, out.data() + i, 1);
    }
    EXPECT_EQ(out, s.logged);
}

// After a marker that is neither 01 00 nor 01 10 the stream cannot be framed:
// the marker is kept and every later byte is written as zero.
TEST(DigestRedactor, UnknownMarkerZeroesTheRest) {
    for (const char* marker : {"02 00", "01 11", "00 01"}) {
        SCOPED_TRACE(marker);
        Stream s = MixedStream();
        s.Add(Hex(marker), false);
        const std::size_t lost = s.sent.size();
        s.V100(9, {P("02 01 00 00 05 06")});
        s.V100(2, {P("00 00"), S(0xD1), S(0xD2)});
        Bytes expected = s.logged;
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(lost), expected.end(), 0);
        EXPECT_EQ(Redact(s.sent, {s.sent.size()}), expected);
        EXPECT_EQ(Redact(s.sent, {1}), expected);
    }
}

// Frames too large to split at every point: whole and in uneven steps.
TEST(DigestRedactor, LargeFrames) {
    Stream s;
    s.V110(0x4003, 3, Bytes(70000, 0x3C));
    s.V100(17, {{Bytes(200000, 0x01), false}});
    s.V100(2, {{Hex("E8 FD") + Bytes(65000, 'u'), false}, S(0xD1), S(0xD2)});
    s.V100(2, {P("00 00"), S(0xD3), S(0xD4)});
    EXPECT_EQ(Redact(s.sent, {s.sent.size()}), s.logged);
    EXPECT_EQ(Redact(s.sent, {1}), s.logged);
    EXPECT_EQ(Redact(s.sent, {4093, 1, 65536, 7}), s.logged);
}

// Arbitrary bytes: every output byte is the input byte or zero, and the
// result does not depend on how the stream is cut.
TEST(DigestRedactor, ArbitraryInput) {
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        Bytes in(random() % 600);
        for (unsigned char& b : in) {
            // Lean on the bytes that make headers and small lengths.
            const unsigned r = random() % 8;
            b = static_cast<unsigned char>(r < 2 ? 0x01 : r < 4 ? 0x00 : r < 5 ? 0x10 : random());
        }
        const Bytes whole = Redact(in, {in.size() + 1});
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_TRUE(whole[i] == in[i] || whole[i] == 0) << "round " << round << " at " << i;
        }
        ASSERT_EQ(Redact(in, {1}), whole) << "round " << round;
        ASSERT_EQ(Redact(in, {1 + random() % 50, 1 + random() % 50, 1 + random() % 9}), whole)
            << "round " << round;
    }
}

zwstring W(const char* text) {
    zwstring out;
    for (; *text != 0; ++text) out.push_back(static_cast<zwchar>(*text));
    return out;
}

// The frames the request methods queue, redacted: exactly the digests go.
TEST(DigestRedactor, FramesOfTheRequestMethods) {
    const Bytes md5Pw = Hex("d29e9e1676c2b9d01b1e10adce084822");  // "pw"
    const Bytes md5A = Hex("4144e195f46de78a3623da7364d04f11");   // "a"
    const zwstring pw = W("pw"), a = W("a"), user = W("user"), text = W("text");
    CNetConnection connection;
    ASSERT_TRUE(connection.Login(user.c_str(), pw.c_str(), a.c_str()));
    ASSERT_TRUE(connection.BanMac(1, text.c_str(), 2));
    ASSERT_TRUE(connection.Signup(1, a.c_str(), pw.c_str(), 2));
    ASSERT_TRUE(connection.SitSeat(1, 2, 3, 4, text.c_str()));
    ASSERT_TRUE(connection.UnBindHardwareId(1, pw.c_str(), text.c_str(), a.c_str()));
    ASSERT_TRUE(connection.ConfirmBankOperation(1, 2, a.c_str(), pw.c_str(), -1, 3));
    ASSERT_TRUE(connection.AccessBank(1, 9, pw.c_str()));
    ASSERT_TRUE(connection.BindHardwareId(1, a.c_str()));
    const Bytes sent = CNetConnectionTestPeer::TakeQueued(connection);

    Bytes expected = sent;
    std::size_t digests = 0;
    for (const Bytes* digest : {&md5Pw, &md5A}) {
        for (auto at = expected.begin(); (at = std::search(at, expected.end(), digest->begin(),
                                                           digest->end())) != expected.end();) {
            at = std::fill_n(at, digest->size(), 0);
            ++digests;
        }
    }
    EXPECT_EQ(digests, 10u);
    EXPECT_EQ(Redact(sent, {sent.size()}), expected);
    EXPECT_EQ(Redact(sent, {3}), expected);
}

}  // namespace
