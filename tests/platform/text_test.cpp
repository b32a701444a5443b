// Text conversion of the platform layer: UTF-16 <-> UTF-8 as the Windows
// converter does it with flags 0 (U+FFFD for ill-formed input, failure when
// the destination is too small), wide-string helpers and the log file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/wide_text.h"

namespace zf {
namespace plat {
namespace {

std::string ToUtf8(const zwstring& text) {
    const int units = static_cast<int>(text.size());
    const int size = WideToMultiByte(kCodePageUtf8, text.data(), units, nullptr, 0);
    std::string out(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
        EXPECT_EQ(WideToMultiByte(kCodePageUtf8, text.data(), units, &out[0], size), size);
    }
    // A destination of three bytes a unit, which callers give, takes a path
    // without room checks; it must give the same bytes.
    std::string roomy(3 * text.size(), '\0');
    const int written = WideToMultiByte(kCodePageUtf8, text.data(), units, &roomy[0],
                                        static_cast<int>(roomy.size()));
    EXPECT_EQ(roomy.substr(0, static_cast<std::size_t>(written)), out);
    return out;
}

zwstring ToWide(const std::string& bytes) {
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWide(kCodePageUtf8, bytes.data(), length, nullptr, 0);
    zwstring out(static_cast<std::size_t>(size), zwchar{0});
    if (size > 0) {
        EXPECT_EQ(MultiByteToWide(kCodePageUtf8, bytes.data(), length, &out[0], size), size);
    }
    // A destination of one unit a byte takes a path without room checks that
    // widens runs of ASCII at once; it must give the same units.
    zwstring roomy(bytes.size(), zwchar{0});
    const int written = MultiByteToWide(kCodePageUtf8, bytes.data(), length, &roomy[0],
                                        static_cast<int>(roomy.size()));
    EXPECT_EQ(roomy.substr(0, static_cast<std::size_t>(written)), out);
    return out;
}

enum Direction { kBoth, kToUtf8Only, kToWideOnly };

struct Case {
    const char* name;
    std::u16string wide;
    std::string utf8;
    Direction direction;
    // UTF-8 -> UTF-16 output that is accepted as well: Wine's converter
    // replaces an overlong, surrogate or out-of-range sequence by one U+FFFD
    // per byte it checked instead of one per maximal subpart.
    std::u16string alsoAccepted = {};
};

const Case kCases[] = {
    {"empty", u"", "", kBoth},
    {"ascii", u"Az09 ~", "Az09 ~", kBoth},
    {"two-byte", u"\u00E9", "\xC3\xA9", kBoth},
    {"cjk", u"\u4E2D", "\xE4\xB8\xAD", kBoth},
    {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80", kBoth},
    {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF", kBoth},
    {"embedded nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3), kBoth},
    {"unpaired high", std::u16string{0xD800, u'a'},
     "\xEF\xBF\xBD"
     "a",
     kToUtf8Only},
    {"unpaired low", std::u16string{0xDC00}, "\xEF\xBF\xBD", kToUtf8Only},
    {"high at end", std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD", kToUtf8Only},
    {"reversed pair", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", kToUtf8Only},
    {"lone continuation", u"\uFFFDa",
     "\x80"
     "a",
     kToWideOnly},
    {"invalid leads", u"\uFFFD\uFFFD\uFFFD", "\xC0\xF5\xFF", kToWideOnly},
    {"overlong two-byte", u"\uFFFD\uFFFD", "\xC0\xAF", kToWideOnly},
    {"overlong three-byte", u"\uFFFD\uFFFD\uFFFD", "\xE0\x80\xAF", kToWideOnly, u"\uFFFD\uFFFD"},
    {"overlong four-byte", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF0\x80\x80\xAF", kToWideOnly,
     u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", u"\uFFFD\uFFFD\uFFFD", "\xED\xA0\x80", kToWideOnly, u"\uFFFD\uFFFD"},
    {"above U+10FFFF", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF4\x90\x80\x80", kToWideOnly,
     u"\uFFFD\uFFFD\uFFFD"},
    {"truncated three-byte", u"\uFFFDa",
     "\xE4\xB8"
     "a",
     kToWideOnly},
    {"truncated four-byte at end", u"\uFFFD", "\xF0\x9F\x98", kToWideOnly},
    {"lead then lead", u"\uFFFD\u4E2D", "\xE4\xE4\xB8\xAD", kToWideOnly},
};

TEST(TextTest, ConversionTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.direction != kToWideOnly) {
            EXPECT_EQ(ToUtf8(test::Units(c.wide)), c.utf8);
        }
        if (c.direction != kToUtf8Only) {
            const zwstring got = ToWide(c.utf8);
            if (c.alsoAccepted.empty() || got != test::Units(c.alsoAccepted)) {
                EXPECT_EQ(got, test::Units(c.wide));
            }
        }
    }
}

// Long ASCII runs with a multi-byte or malformed sequence at every offset
// around the 16-byte steps of the roomy path: the same result as the checked
// path (ToWide compares both) and the expected units.
TEST(TextTest, AsciiRunsAroundOtherSequences) {
    const std::pair<std::string, std::u16string> inserts[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xFF", u"\uFFFD"},
        {"\xE4\xB8", u"\uFFFD"},  // truncated three-byte sequence
    };
    for (const auto& insert : inserts) {
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string bytes(std::string(at, 'a') + insert.first + std::string(40 - at, 'b'));
            std::u16string expected =
                std::u16string(at, u'a') + insert.second + std::u16string(40 - at, u'b');
            SCOPED_TRACE(testing::Message() << "at " << at);
            EXPECT_EQ(ToWide(bytes), test::Units(expected));
        }
    }
}

TEST(TextTest, TooSmallDestinationFails) {
    const zwstring cjk = test::Units(u"\u4E2D");
    char bytes[8];
    EXPECT_EQ(WideToMultiByte(kCodePageUtf8, cjk.data(), 1, bytes, 2), 0);
    EXPECT_EQ(WideToMultiByte(kCodePageUtf8, cjk.data(), 1, bytes, 3), 3);

    zwchar units[4];
    EXPECT_EQ(MultiByteToWide(kCodePageUtf8, "abc", 3, units, 2), 0);
    EXPECT_EQ(MultiByteToWide(kCodePageUtf8, "abc", 3, units, 3), 3);
    EXPECT_EQ(MultiByteToWide(kCodePageUtf8, "\xF0\x9F\x98\x80", 4, units, 2), 2);
}

TEST(TextTest, AnsiCodePageCarriesAscii) {
    const zwstring text = test::Units(u"host-01.example");
    char bytes[32];
    const int n = WideToMultiByte(kCodePageAnsi, text.data(), static_cast<int>(text.size()), bytes,
                                  sizeof bytes);
    EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(n)), "host-01.example");
    zwchar units[32];
    EXPECT_EQ(MultiByteToWide(kCodePageAnsi, bytes, n, units, 32), n);
    EXPECT_EQ(zwstring(units, static_cast<std::size_t>(n)), text);
}

TEST(TextTest, WideLengthAndDigits) {
    const zwstring text = test::Units(u"ab\u4E2D");
    EXPECT_EQ(WideLength(text.c_str()), 3u);
    EXPECT_EQ(WideLength(test::Units(u"").c_str()), 0u);

    for (char16_t unit : std::u16string(u"0123456789")) EXPECT_TRUE(WideIsDigit(unit)) << unit;
    for (char16_t unit : std::u16string(u"/:aZ \u4E2D")) EXPECT_FALSE(WideIsDigit(unit)) << unit;
}

TEST(LogFileTest, CreatesOrEmptiesAndWritesRawBytes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "zeffram_platform_log_test.bin").string();
    for (const char* content : {"first run\n\x01\x02", "2nd"}) {
        std::FILE* f = OpenLogFile(path.c_str());
        ASSERT_NE(f, nullptr);
        const std::size_t length = std::char_traits<char>::length(content);
        EXPECT_EQ(std::fwrite(content, length, 1, f), 1u);
        EXPECT_EQ(std::fclose(f), 0);

        std::FILE* in = std::fopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        char buffer[64];
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
        std::fclose(in);
        EXPECT_EQ(std::string(buffer, got), content);
    }
    std::remove(path.c_str());
    EXPECT_EQ(OpenLogFile("/nonexistent-dir/zeffram/log.bin"), nullptr);
}

}  // namespace
}  // namespace plat
}  // namespace zf
