// MD5 against RFC 1321's test suite, and the credential digest's UTF-16LE
// input against digests computed independently of this code.
#include "core/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the MD5 class and the credential digest built on UTF-16 text. The helpers turn text into
// units, units into little-endian bytes and digests into lower-case hex, so that expected values
// can be compared as strings. The plain byte path is first held against known digests; it then
// serves as the reference for UpdateUtf16Le, whose result must equal that of the same units
// written out as bytes.
std::string Hex(const unsigned char digest[16]) {
    char text[33];
    // Each call writes two digits and a terminating null that the next call overwrites; the last
    // null lands at index 32, which is why text has 33 places.
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string Md5Hex(const std::string& bytes) {
    zf::Md5 md5;
    // The length comes from the string's size, so zero bytes inside it are digested too, as
    // UTF-16LE text needs: A is 41 00.
    md5.Update(bytes.data(), bytes.size());
    unsigned char digest[16];
    md5.Final(digest);
    return Hex(digest);
}

// Takes UTF-16 units, not code points. Nothing is split into surrogates here, so U+1F600 has to be
// given as D83D DE00.
zwstring Units(const std::vector<unsigned>& codes) {
    zwstring out;
    for (unsigned c : codes) out.push_back(static_cast<zwchar>(c));
    return out;
}

zwstring Ascii(const char* text) {
    zwstring out;
    for (; *text != 0; ++text) out.push_back(static_cast<zwchar>(*text));
    return out;
}

std::string CredentialHex(const zwstring& text) {
    unsigned char digest[16];
    zf::CredentialDigest(text.data(), text.size(), digest);
    return Hex(digest);
}

std::string LittleEndianBytes(const zwstring& units) {
    std::string bytes;
    for (zwchar u : units) {
        const auto v = static_cast<unsigned>(u);
        // Low byte first: 0x4E2D becomes 2D 4E.
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    return bytes;
}

TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, MillionAsInUnevenPieces) {
    // 977 is 15 blocks of 64 bytes plus 17, so successive pieces start at shifting places within a
    // block. The last piece is the remaining 529 bytes.
    const std::string piece(977, 'a');
    zf::Md5 md5;
    std::size_t left = 1000000;
    while (left > 0) {
        const std::size_t n = left < piece.size() ? left : piece.size();
        md5.Update(piece.data(), n);
        left -= n;
    }
    unsigned char digest[16];
    md5.Final(digest);
    EXPECT_EQ(Hex(digest), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, AnySplitGivesTheSameDigest) {
    std::string message;
    for (int i = 0; i < 200; ++i) message.push_back(static_cast<char>(i * 7 + 3));
    const std::string whole = Md5Hex(message);
    // Both ends are included, so an empty first or second update must leave the digest unchanged
    // too.
    for (std::size_t split = 0; split <= message.size(); ++split) {
        zf::Md5 md5;
        md5.Update(message.data(), split);
        md5.Update(message.data() + split, message.size() - split);
        unsigned char digest[16];
        md5.Final(digest);
        EXPECT_EQ(Hex(digest), whole) << "split at " << split;
    }
}

// Units added after any number of bytes digest like their UTF-16LE bytes.
TEST(Md5, UnitsAfterAnyPrefixMatchTheirLittleEndianBytes) {
    zwstring units;
    for (unsigned i = 0; i < 300; ++i)
        units.push_back(static_cast<zwchar>(0x20 + i * 611 % 0xFFC0));
    const std::string prefix(70, 'p');
    // Odd prefixes make units straddle block ends: after 63 bytes the first unit's low byte closes
    // one block and its high byte opens the next.
    for (std::size_t k : {0u, 1u, 2u, 3u, 63u, 64u, 65u, 70u}) {
        zf::Md5 md5;
        md5.Update(prefix.data(), k);
        md5.UpdateUtf16Le(units.data(), units.size());
        unsigned char digest[16];
        md5.Final(digest);
        EXPECT_EQ(Hex(digest), Md5Hex(prefix.substr(0, k) + LittleEndianBytes(units)))
            << "prefix " << k;
    }
}

TEST(CredentialDigest, DigestsUtf16LittleEndianUnits) {
    struct Case {
        const char* name;
        zwstring text;
        const char* digest;  // computed with Python's hashlib over UTF-16LE
    };
    zwstring hundred;
    // From the eighth unit on (0x20 + 7 * 37 = 291) the high byte is nonzero, so both halves of a
    // unit count.
    for (unsigned i = 0; i < 100; ++i)
        hundred.push_back(static_cast<zwchar>(0x20 + i * 37 % 0x5000));
    // The lengths sit around MD5's padding limit. 27 units are 54 bytes, and with one padding byte
    // and the 8-byte length they make 63, which fits a block; 28 units make 65 and need another.
    const Case cases[] = {
        {"empty", zwstring(), "d41d8cd98f00b204e9800998ecf8427e"},
        {"A is 41 00", Ascii("A"), "8214d1003f68a7d9b0356c0cbd7eee1a"},
        {"U+4E2D is 2D 4E", Units({0x4E2D}), "7da635444a82c0ab1bfd9717da62101e"},
        {"U+1F600 is two surrogates", Units({0xD83D, 0xDE00}), "713b431f5caa0d142bea157989c96852"},
        {"27 units: padding fits", Ascii("abcdefghijklmnopqrstuvwxyz0"),
         "9a561711d971cdfef3eacd2927a182ce"},
        {"28 units: length needs a second block", Ascii("abcdefghijklmnopqrstuvwxyz01"),
         "6ee795b8b690ee9a9adeb5aa8d973fb6"},
        {"31 units", Ascii("abcdefghijklmnopqrstuvwxyz01234"), "2ae16637be31facf68cfe83fdf6bd29e"},
        {"32 units: one whole block", Ascii("abcdefghijklmnopqrstuvwxyz012345"),
         "b605b790dd11801721b1f6c236d6da99"},
        {"mixed scripts", Units({'p', '@', 's', 's', 'w', '0', 'r', 'd', 0xE9, 0x4E2D, 0x6587}),
         "31d8c468aca813a4ea72b1c5cebcf998"},
        {"100 units", hundred, "b4755b3748dfa997a2942a4d6671838f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CredentialHex(c.text), c.digest) << c.name;
        // Digests the same text as plain bytes, so a failure of the line above alone points to the
        // unit handling and not to the table.
        EXPECT_EQ(Md5Hex(LittleEndianBytes(c.text)), c.digest) << c.name;
    }
}

TEST(CredentialDigest, StopsAtTheGivenCount) {
    const zwstring text = Ascii("AB");
    unsigned char digest[16];
    // The B lies directly behind the counted unit; the result must be the digest of A alone, as in
    // the table above.
    zf::CredentialDigest(text.data(), 1, digest);
    EXPECT_EQ(Hex(digest), "8214d1003f68a7d9b0356c0cbd7eee1a");
}

}  // namespace
