// The runtime version and error-text calls.
#include <gtest/gtest.h>

#include <string>

#include "zeffram/zeffram.h"

namespace {

// Compares the numbers and text the library returns at run time with the header's macros, and the
// error texts with a fixed table.
TEST(Version, LoadedLibraryReportsTheHeadersVersion) {
    int major = -1, minor = -1, patch = -1;
    const std::string text = GetZefframVersion(&major, &minor, &patch);
    EXPECT_EQ(major, ZEFFRAM_VERSION_MAJOR);
    EXPECT_EQ(minor, ZEFFRAM_VERSION_MINOR);
    EXPECT_EQ(patch, ZEFFRAM_VERSION_PATCH);
    EXPECT_EQ(text, ZEFFRAM_VERSION_STRING);
    EXPECT_EQ(text,
              std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));
    // Null may be passed for the three numbers when only the text is wanted.
    EXPECT_STREQ(GetZefframVersion(nullptr, nullptr, nullptr), ZEFFRAM_VERSION_STRING);
}

TEST(ErrorText, NamesWinsockNumbersAndSaysWhenItDoesNot) {
    // Each text starts with the number itself, so even an unknown code such as 12345 or -1 stays
    // readable in the result.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "0 no error"},
        {10035, "10035 operation would block"},
        {10061, "10061 connection refused"},
        {11001, "11001 host not found"},
        {12345, "12345 unknown error"},
        {-1, "-1 unknown error"},
    };
    for (const auto& c : cases) EXPECT_STREQ(GetZefframErrorText(c.code), c.text) << c.code;
}

}  // namespace
