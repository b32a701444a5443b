// Texts at the C interface: UTF-8 in, as the server receives it (malformed
// sequences as U+FFFD), the limits of each field, and packages' strings.
#include <gtest/gtest.h>

#include <string>

#include "capi/capi_fixture.h"
#include "support/client_frames.h"

namespace zf {
namespace test {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// The frames the server has received from its first client, once n of them
// have come.
std::vector<ClientFrame> FramesReceived(LobbyServer& server, std::size_t n) {
    std::vector<ClientFrame> frames;
    for (std::size_t want = 8; frames.size() < n; ++want) {
        if (!server.WaitForBytes(want)) break;
        ClientFrameReader reader;
        const Bytes bytes = server.Received();
        reader.Feed(bytes.data(), bytes.size());
        frames.clear();
        for (ClientFrame f; reader.Next(f);) frames.push_back(f);
        want = bytes.size();
    }
    return frames;
}

TEST(CText, Utf8ReachesTheServerWithMalformedSequencesReplaced) {
    struct Case {
        const char* in;
        std::string wire;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"h\xC3\xA9llo \xE4\xB8\xAD \xF0\x9F\x98\x80",
         "h\xC3\xA9llo \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + kReplacement + "b"},
        {"end\xC3", "end" + kReplacement},
        {"\x80x", kReplacement + "x"},
    };
    LobbyServer server;
    CConnection conn(server);
    for (const Case& text : cases) ASSERT_EQ(zf_sit_seat(conn.c, 1, 2, 3, 4, text.in), 1);
    ASSERT_EQ(zf_connect(conn.c), 1);
    const std::vector<ClientFrame> frames = FramesReceived(server, std::size(cases));
    ASSERT_EQ(frames.size(), std::size(cases));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(cases[i].in);
        // table u32, three u8, then the text: u16 byte count and UTF-8.
        const Bytes& p = frames[i].payload;
        ASSERT_GE(p.size(), 9u);
        const std::size_t count = static_cast<std::size_t>(p[7] | (p[8] << 8));
        EXPECT_EQ(std::string(p.begin() + 9, p.end()), cases[i].wire);
        EXPECT_EQ(count, cases[i].wire.size());
    }
    zf_disconnect(conn.c);
}

// Each limit and one byte past it: over the limit the call returns 0 and
// queues nothing (the frame after it is the next the server sees).
TEST(CText, TextsOverTheirFieldsLimitQueueNothing) {
    struct Case {
        const char* what;
        std::size_t limit;  // UTF-8 bytes
        int (*request)(zf_connection*, const char*);
    };
    const Case cases[] = {
        {"SendChatMsg", 65535,
         [](zf_connection* c, const char* t) { return zf_send_chat_msg(c, 1, 2, t, 3, 4); }},
        {"BanMac", 65514, [](zf_connection* c, const char* t) { return zf_ban_mac(c, 1, t, 2); }},
        {"UnBindHardwareId third", 255,
         [](zf_connection* c, const char* t) { return zf_unbind_hardware_id(c, 1, "a", t, "b"); }},
    };
    for (const Case& field : cases) {
        SCOPED_TRACE(field.what);
        LobbyServer server;
        CConnection conn(server);
        const std::string at(field.limit, 'x');
        // Two-byte characters: the limit counts bytes, not characters.
        std::string over;
        while (over.size() <= field.limit) over += "\xC3\xA9";
        EXPECT_EQ(field.request(conn.c, (at + "x").c_str()), 0);
        EXPECT_EQ(field.request(conn.c, over.c_str()), 0);
        EXPECT_EQ(field.request(conn.c, at.c_str()), 1);
        ASSERT_EQ(zf_get_client_ver(conn.c), 1);
        ASSERT_EQ(zf_connect(conn.c), 1);
        const std::vector<ClientFrame> frames = FramesReceived(server, 2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].command, 0x001C);
        zf_disconnect(conn.c);
    }
}

TEST(CText, PackageStringsRoundTripAsUtf8) {
    unsigned char storage[64];
    zf_package* p = zf_package_create(0x0100, 1, sizeof storage, storage, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(zf_package_write_string(p, "h\xC3\xA9 \xF0\x9F\x98\x80"), 2u + 8u);
    EXPECT_EQ(zf_package_write_string(p, "a\xFF"), 2u + 4u);  // U+FFFD: 3 bytes
    EXPECT_EQ(zf_package_write_string(p, ""), 0u);
    // A counted text with a malformed byte, written raw.
    const unsigned char raw[] = {2, 0, 'z', 0xFE};
    EXPECT_EQ(zf_package_write_raw(p, raw, sizeof raw), sizeof raw);

    zf_package_reset_position(p);
    char text[32];
    std::size_t length = 0;
    ASSERT_EQ(zf_package_read_string(p, text, sizeof text, &length), 1);
    EXPECT_EQ(std::string(text, length), "h\xC3\xA9 \xF0\x9F\x98\x80");
    ASSERT_EQ(zf_package_read_string(p, text, sizeof text, &length), 1);
    EXPECT_EQ(std::string(text), "a" + kReplacement);
    ASSERT_EQ(zf_package_read_string(p, text, sizeof text, &length), 1);
    EXPECT_EQ(std::string(text), "z" + kReplacement);
    zf_package_destroy(p);
}

}  // namespace
}  // namespace test
}  // namespace zf
