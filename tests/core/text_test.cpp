// The public UTF-8 <-> UTF-16 conversions: round trips beyond ASCII,
// malformed input, and the buffer contract (a count when the room is short,
// nothing written).
#include <gtest/gtest.h>

#include <string>

#include "zeffram/zeffram.h"

namespace {

// Checks the UTF-8 and UTF-16 conversions against fixed expected text. Units copies char16_t
// literals one by one into the library's string type, so no conversion under test helps to build
// an expected value. The string calls are tried first, then the calls that fill a caller's buffer.
zwstring Units(const std::u16string& units) {
    return zwstring(units.begin(), units.end());
}

TEST(Text, RoundTripsBeyondAscii) {
    const struct {
        std::string utf8;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"alice", u"alice"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Gr\u00FC\u00DFe"},
        {"\xE5\xA4\xA7\xE5\x8E\x85", u"\u5927\u5385"},
        {"\xF0\x9F\x8E\xB2 dice", u"\U0001F3B2 dice"},  // a surrogate pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(ZefframFromUtf8(c.utf8), Units(c.units));
        EXPECT_EQ(ZefframToUtf8(Units(c.units)), c.utf8);
    }
}

TEST(Text, MalformedInputBecomesReplacementCharacters) {
    // FF can't begin a UTF-8 sequence and the final C3 lacks its second byte, so each gives one
    // U+FFFD. The literal is split because b would otherwise be read as another hex digit.
    EXPECT_EQ(ZefframFromUtf8("a\xFF"
                              "b\xC3"),
              Units(u"a\uFFFDb\uFFFD"));
    EXPECT_EQ(ZefframToUtf8(Units(std::u16string(u"x") + char16_t(0xD800) + u"y")),
              "x\xEF\xBF\xBDy");
}

TEST(Text, ShortRoomGivesTheCountAndWritesNothing) {
    const std::string utf8 = "\xE5\xA4\xA7 hall";  // 3 + 5 bytes, 6 units
    zwchar units[8];
    // The filler shows whether a call that lacks room touched the buffer.
    for (zwchar& u : units) u = zwchar('#');
    EXPECT_EQ(ZefframUtf8ToWide(utf8.data(), utf8.size(), nullptr, 0), 6u);
    EXPECT_EQ(ZefframUtf8ToWide(utf8.data(), utf8.size(), units, 5), 6u);
    EXPECT_EQ(units[0], zwchar('#'));
    EXPECT_EQ(ZefframUtf8ToWide(utf8.data(), utf8.size(), units, 6), 6u);
    EXPECT_EQ(zwstring(units, 6), Units(u"\u5927 hall"));

    char bytes[9] = "########";
    // Reads the six units stored by the last widening call above, so the order matters.
    EXPECT_EQ(ZefframWideToUtf8(units, 6, nullptr, 0), 8u);
    EXPECT_EQ(ZefframWideToUtf8(units, 6, bytes, 7), 8u);
    EXPECT_EQ(bytes[0], '#');
    EXPECT_EQ(ZefframWideToUtf8(units, 6, bytes, 8), 8u);
    EXPECT_EQ(std::string(bytes, 8), utf8);
    EXPECT_EQ(ZefframUtf8ToWide(nullptr, 0, nullptr, 0), 0u);
}

}  // namespace
