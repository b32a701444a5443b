// Counted UTF-8 strings: what WriteString stores and returns, what ReadString
// yields, partial strings at the end, the empty-string rule and the refusal of
// texts too long for the u16 count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net_package_test_util.h"

namespace package_test {
namespace {

// Table-driven checks send UTF-16 texts through WriteString and the << operator, and hand-made
// payloads through ReadString and >>. Each text passes through Units to become a zwstring, and the
// results are compared as raw bytes, as a return value and as the access position reported by
// GetDataSize. Writes and reads move the same access position, so a test that reads back what it
// wrote must call ResetAccessPointer in between. Where the test owns the buffer, it is first
// filled with kFill so that a stray write shows.
const unsigned char kFill = 0xCC;

// The result covers the two count bytes as well as the text, and room is the package size, which
// must not exceed the 16 bytes of the test's buffer.
struct WriteStringCase {
    const char* name;
    std::u16string text;
    bool reverse;
    unsigned int room;
    unsigned int result;
    Bytes stored;
};

TEST(PackageString, WriteStringStoresCountAndUtf8) {
    // The count gives the full UTF-8 length even if the text is cut short: "hello" with room for 4
    // stores count 5, then only 'h' and 'e', and returns 4. With one byte left not even the count
    // fits, so nothing is stored. The reverse flag swaps the count but not the text bytes.
    const WriteStringCase cases[] = {
        {"abc", u"abc", false, 16, 5, {0x03, 0x00, 0x61, 0x62, 0x63}},
        {"abc_reversed", u"abc", true, 16, 5, {0x00, 0x03, 0x61, 0x62, 0x63}},
        {"u4e2d", u"\u4e2d", false, 16, 5, {0x03, 0x00, 0xE4, 0xB8, 0xAD}},
        {"surrogate_pair", u"\U0001F600", false, 16, 6, {0x04, 0x00, 0xF0, 0x9F, 0x98, 0x80}},
        {"lone_surrogate",
         std::u16string(1, char16_t(0xD800)),
         false,
         16,
         5,
         {0x03, 0x00, 0xEF, 0xBF, 0xBD}},
        {"exact_fit", u"ab", false, 4, 4, {0x02, 0x00, 0x61, 0x62}},
        {"empty", u"", false, 16, 0, {}},
        {"one_byte_left", u"abc", false, 1, 0, {}},
        {"count_only", u"abc", false, 2, 2, {0x03, 0x00}},
        {"partial", u"hello", false, 4, 4, {0x05, 0x00, 0x68, 0x65}},
        {"partial_reversed", u"hello", true, 4, 4, {0x00, 0x05, 0x68, 0x65}},
    };
    for (const WriteStringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer stays at 16 bytes even when room is smaller, so a write past the package's
        // end lands in checked memory.
        unsigned char buffer[16];
        std::memset(buffer, kFill, sizeof buffer);
        TestPackage p;
        ASSERT_TRUE(p.Create(c.room, buffer, c.reverse));
        const zwstring text = Units(c.text);
        EXPECT_EQ(p.WriteString(text.c_str()), c.result);
        EXPECT_EQ(p.GetDataSize(), c.stored.size());
        Bytes expected = c.stored;
        // For "exact_fit" this gives four stored bytes followed by twelve fill bytes.
        expected.resize(sizeof buffer, kFill);
        EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), expected);
    }
}

TEST(PackageString, NullTextIsTheEmptyString) {
    unsigned char buffer[8];
    std::memset(buffer, kFill, sizeof buffer);
    CNetPackage p;
    ASSERT_TRUE(p.Create(0, 0, sizeof buffer, buffer));
    EXPECT_EQ(p.WriteString(nullptr), 0u);
    // The cast gives the null a text pointer type, which selects the string overload.
    p << static_cast<const zwchar*>(nullptr);
    EXPECT_EQ(p.GetDataSize(), 0u);
    EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), Bytes(sizeof buffer, kFill));
}

// The code page is kept for the caller only: strings are UTF-8 whatever it is.
TEST(PackageString, CodePageDoesNotChangeTheEncoding) {
    CNetPackage p;
    EXPECT_EQ(p.GetCodePage(), 936);
    p.SetCodePage(1252);
    EXPECT_EQ(p.GetCodePage(), 1252);
    ASSERT_TRUE(p.Create(0, 0, 8, nullptr));
    // Two count bytes plus three UTF-8 bytes make 5. Code page 936 would need two bytes for this
    // character and 1252 does not contain it.
    EXPECT_EQ(p.WriteString(Units(u"\u4e2d").c_str()), 5u);
    unsigned char out[5];
    // The package was created without a caller's buffer, so the stored bytes are fetched with
    // CopyTo.
    ASSERT_EQ(p.CopyTo(out, sizeof out), 5u);
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x03, 0x00, 0xE4, 0xB8, 0xAD}));
}

struct ReadStringCase {
    const char* name;
    Bytes payload;  // the whole package
    bool reverse;
    unsigned int result;  // also the access position afterwards
    std::u16string text;  // the string afterwards; it starts as "keep"
};

TEST(PackageString, ReadStringYieldsTextAndCount) {
    // A zero count is consumed but leaves the string alone, while a count with no bytes behind it
    // empties the string. In "stops_at_nul" the text ends at 'a', yet the position still passes
    // all three counted bytes.
    const ReadStringCase cases[] = {
        {"abc", {0x03, 0x00, 0x61, 0x62, 0x63}, false, 5, u"abc"},
        {"abc_reversed", {0x00, 0x03, 0x61, 0x62, 0x63}, true, 5, u"abc"},
        {"stops_at_count", {0x03, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65}, false, 5, u"abc"},
        {"u4e2d", {0x03, 0x00, 0xE4, 0xB8, 0xAD}, false, 5, u"\u4e2d"},
        {"surrogate_pair", {0x04, 0x00, 0xF0, 0x9F, 0x98, 0x80}, false, 6, u"\U0001F600"},
        {"zero_count", {0x00, 0x00, 0x61}, false, 2, u"keep"},
        {"partial_at_end", {0x05, 0x00, 0x68, 0x65, 0x6C}, false, 5, u"hel"},
        {"count_only_at_end", {0x05, 0x00}, false, 2, u""},
        {"stops_at_nul", {0x03, 0x00, 0x61, 0x00, 0x62}, false, 5, u"a"},
        {"leading_nul", {0x02, 0x00, 0x00, 0x61}, false, 4, u""},
        {"malformed_byte",
         {0x02, 0x00, 0xFF, 0x61},
         false,
         4,
         u"\ufffd"
         u"a"},
        {"one_byte", {0x03}, false, 0, u"keep"},
        {"nothing", {}, false, 0, u"keep"},
    };
    for (const ReadStringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy lets the last check of the loop prove that reading, with a reversed count too,
        // leaves the package's bytes unchanged.
        Bytes payload = c.payload;
        TestPackage p;
        ASSERT_TRUE(p.Create(static_cast<unsigned int>(payload.size()),
                             payload.empty() ? nullptr : payload.data(), c.reverse));
        zwstring text = Units(u"keep");
        EXPECT_EQ(p.ReadString(text), c.result);
        EXPECT_EQ(p.GetDataSize(), c.result);
        EXPECT_EQ(text, Units(c.text));
        EXPECT_EQ(payload, c.payload);
    }
}

// An empty string leaves no trace, so the next field's first two bytes are
// read as a count.
TEST(PackageString, EmptyStringWritesNoCount) {
    CNetPackage p;
    ASSERT_TRUE(p.Create(0, 0, 16, nullptr));
    p << Units(u"").c_str();
    // These two count bytes and the two letters after them form exactly the counted string "hi",
    // which is why the read below succeeds.
    p << static_cast<unsigned short>(2);
    p << 'h';
    p << 'i';
    EXPECT_EQ(p.GetDataSize(), 4u);

    p.ResetAccessPointer();
    zwstring text;
    p >> text;
    EXPECT_EQ(text, Units(u"hi"));
    EXPECT_EQ(p.GetDataSize(), 4u);
}

// The byte length is units times the UTF-8 size of unit: 21845 times 3 is 65535 and just fits, one
// more unit gives 65538.
struct LimitCase {
    const char* name;
    std::size_t units;
    char16_t unit;
    unsigned int result;  // 0: refused
};

// The u16 count must match the bytes that follow, so a text whose UTF-8 form
// or code-unit count does not fit is refused whole.
TEST(PackageString, TextTooLongForTheCountIsRefused) {
    const LimitCase cases[] = {
        {"65535_ascii_units", 65535, u'a', 2 + 65535},
        {"65536_ascii_units", 65536, u'a', 0},
        {"65535_utf8_bytes", 21845, u'\u4e2d', 2 + 65535},
        {"65538_utf8_bytes", 21846, u'\u4e2d', 0},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The longest accepted text takes 65537 bytes, so 70000 leaves room in every case and a
        // refusal can only come from the count limit.
        Bytes buffer(70000, kFill);
        CNetPackage p;
        ASSERT_TRUE(p.Create(0, 0, static_cast<int>(buffer.size()), buffer.data()));
        const zwstring text(c.units, static_cast<zwchar>(c.unit));
        EXPECT_EQ(p.WriteString(text.c_str()), c.result);
        EXPECT_EQ(p.GetDataSize(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(buffer, Bytes(buffer.size(), kFill));
            continue;
        }
        // A count of 65535 is 0xFFFF, so both of its bytes are 0xFF.
        EXPECT_EQ(buffer[0], 0xFF);
        EXPECT_EQ(buffer[1], 0xFF);
        p.ResetAccessPointer();
        zwstring back;
        EXPECT_EQ(p.ReadString(back), c.result);
        EXPECT_EQ(back, text);
    }
}

}  // namespace
}  // namespace package_test
