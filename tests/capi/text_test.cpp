// Texts at the C interface: UTF-8 in, as the server receives it (malformed
// sequences as U+FFFD), the limits of each field, and packages' strings.
#include <gtest/gtest.h>

#include <string>

#include "capi/capi_fixture.h"
#include "support/client_frames.h"

namespace zf {
namespace test {
namespace {

// U+FFFD takes three bytes in UTF-8, so one replaced byte makes a text two bytes longer: the two
// bytes a, 0xFF leave as four.
const std::string kReplacement = "\xEF\xBF\xBD";

// The frames the server has received from its first client, once n of them
// have come.
std::vector<ClientFrame> FramesReceived(LobbyServer& server, std::size_t n) {
    std::vector<ClientFrame> frames;
    // The wait starts at 8 bytes, the length of a frame without payload. After a pass, want is set
    // to the bytes already seen and the increment asks for one more, so having seen 8 the next
    // pass waits for 9 instead of parsing the same bytes again.
    for (std::size_t want = 8; frames.size() < n; ++want) {
        // A wait that fails ends the loop with the frames found so far, possibly fewer than n, so
        // callers assert the count before they index.
        if (!server.WaitForBytes(want)) break;
        // Received() returns the stream from its beginning, so each pass needs a fresh reader and
        // an emptied list. Keeping either would count the earlier frames twice.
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
    // The malformed cases are a byte that UTF-8 does not use, a lead byte cut off by the end of
    // the text, and a continuation byte without a lead. The literal with 0xFF is split in two
    // because the b after it is a hex digit and would be read as part of the escape.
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
    // The requests are queued before the connection opens and leave in queue order, so frame i
    // belongs to case i.
    for (const Case& text : cases) ASSERT_EQ(zf_sit_seat(conn.c, 1, 2, 3, 4, text.in), 1);
    ASSERT_EQ(zf_connect(conn.c), 1);
    const std::vector<ClientFrame> frames = FramesReceived(server, std::size(cases));
    ASSERT_EQ(frames.size(), std::size(cases));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(cases[i].in);
        // table u32, three u8, then the text: u16 byte count and UTF-8.
        const Bytes& p = frames[i].payload;
        // Nine bytes are the fixed part: 4 for the table, 3 for the single bytes and 2 for the
        // count. Without this check the reads of p[7] and p[8] and the iterator at 9 could pass
        // the end of a short payload.
        ASSERT_GE(p.size(), 9u);
        const std::size_t count = static_cast<std::size_t>(p[7] | (p[8] << 8));
        // The comparison runs to the end of the payload, so a terminating zero or other bytes
        // after the text would fail it.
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
        // The lambdas capture nothing and so convert to this plain function pointer. They fix the
        // other arguments and leave only the text under test open.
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
        // For a limit of 255 this text is 256 bytes but only 128 characters, so a check that
        // counted characters would accept it.
        EXPECT_EQ(field.request(conn.c, over.c_str()), 0);
        // The text of exactly the limit comes after both refusals. Had a refused call queued
        // something, it would stand ahead of this frame on the wire.
        EXPECT_EQ(field.request(conn.c, at.c_str()), 1);
        ASSERT_EQ(zf_get_client_ver(conn.c), 1);
        ASSERT_EQ(zf_connect(conn.c), 1);
        const std::vector<ClientFrame> frames = FramesReceived(server, 2);
        ASSERT_EQ(frames.size(), 2u);
        // The version request was queued last, so its command in second place shows that just one
        // of the three text requests before it was queued.
        EXPECT_EQ(frames[1].command, 0x001C);
        zf_disconnect(conn.c);
    }
}

TEST(CText, PackageStringsRoundTripAsUtf8) {
    unsigned char storage[64];
    zf_package* p = zf_package_create(0x0100, 1, sizeof storage, storage, 0);
    ASSERT_NE(p, nullptr);
    // The result counts the two-byte length as well as the text: h is 1 byte, the accented letter
    // 2, the space 1 and the last character 4, which makes 8.
    EXPECT_EQ(zf_package_write_string(p, "h\xC3\xA9 \xF0\x9F\x98\x80"), 2u + 8u);
    EXPECT_EQ(zf_package_write_string(p, "a\xFF"), 2u + 4u);  // U+FFFD: 3 bytes
    // An empty text writes nothing, not even a count of zero. The third read below confirms it by
    // returning the raw text and not an empty one.
    EXPECT_EQ(zf_package_write_string(p, ""), 0u);
    // A counted text with a malformed byte, written raw.
    const unsigned char raw[] = {2, 0, 'z', 0xFE};
    // Raw bytes are stored unchanged, so here the replacement can only happen on reading: a count
    // of 2 yields four bytes of text.
    EXPECT_EQ(zf_package_write_raw(p, raw, sizeof raw), sizeof raw);

    // The reads have to begin at the first string, while the writes have moved the position past
    // the last one.
    zf_package_reset_position(p);
    char text[32];
    std::size_t length = 0;
    ASSERT_EQ(zf_package_read_string(p, text, sizeof text, &length), 1);
    EXPECT_EQ(std::string(text, length), "h\xC3\xA9 \xF0\x9F\x98\x80");
    ASSERT_EQ(zf_package_read_string(p, text, sizeof text, &length), 1);
    // Built from the pointer alone, unlike the first check with its length, so this one also needs
    // a terminating zero behind the text.
    EXPECT_EQ(std::string(text), "a" + kReplacement);
    ASSERT_EQ(zf_package_read_string(p, text, sizeof text, &length), 1);
    EXPECT_EQ(std::string(text), "z" + kReplacement);
    zf_package_destroy(p);
}

// A NULL text is the empty text: in each text position of each function that
// takes one, NULL gives the result and queues the bytes that "" gives.
TEST(CText, NullTextsAreEmptyTexts) {
    typedef int (*Call)(zf_connection*, const char*);
    struct Case {
        const char* name;
        Call call;
    };
    // A number in a name is the position of the tested text among the arguments after the
    // connection. The other texts in a row are not empty, so a difference can come only from that
    // position.
    const Case cases[] = {
        {"login user", [](zf_connection* c, const char* t) { return zf_login(c, t, "p", "s"); }},
        {"login password",
         [](zf_connection* c, const char* t) { return zf_login(c, "u", t, "s"); }},
        {"login second", [](zf_connection* c, const char* t) { return zf_login(c, "u", "p", t); }},
        {"signup first",
         [](zf_connection* c, const char* t) { return zf_signup(c, 1, t, "b", 2); }},
        {"signup second",
         [](zf_connection* c, const char* t) { return zf_signup(c, 1, "a", t, 2); }},
        {"send_chat_msg",
         [](zf_connection* c, const char* t) { return zf_send_chat_msg(c, 1, 2, t, 3, 4); }},
        {"sit_seat", [](zf_connection* c, const char* t) { return zf_sit_seat(c, 1, 2, 3, 4, t); }},
        {"access_bank", [](zf_connection* c, const char* t) { return zf_access_bank(c, 1, 2, t); }},
        {"access_bank_full 3",
         [](zf_connection* c, const char* t) {
             return zf_access_bank_full(c, 1, 2, t, "p", 3, 4, 5);
         }},
        {"access_bank_full 4",
         [](zf_connection* c, const char* t) {
             return zf_access_bank_full(c, 1, 2, "u", t, 3, 4, 5);
         }},
        {"confirm_bank_operation 3",
         [](zf_connection* c, const char* t) {
             return zf_confirm_bank_operation(c, 1, 2, t, "d", 3, 4);
         }},
        {"confirm_bank_operation 4",
         [](zf_connection* c, const char* t) {
             return zf_confirm_bank_operation(c, 1, 2, "c", t, 3, 4);
         }},
        {"query_score_money_full 3",
         [](zf_connection* c, const char* t) {
             return zf_query_score_money_full(c, 1, 2, t, "d");
         }},
        {"query_score_money_full 4",
         [](zf_connection* c, const char* t) {
             return zf_query_score_money_full(c, 1, 2, "c", t);
         }},
        {"bind_hardware_id",
         [](zf_connection* c, const char* t) { return zf_bind_hardware_id(c, 1, t); }},
        {"unbind_hardware_id 2",
         [](zf_connection* c, const char* t) { return zf_unbind_hardware_id(c, 1, t, "b", "c"); }},
        {"unbind_hardware_id 3",
         [](zf_connection* c, const char* t) { return zf_unbind_hardware_id(c, 1, "a", t, "c"); }},
        {"unbind_hardware_id 4",
         [](zf_connection* c, const char* t) { return zf_unbind_hardware_id(c, 1, "a", "b", t); }},
        {"ban_mac", [](zf_connection* c, const char* t) { return zf_ban_mac(c, 1, t, 2); }},
    };
    // This connection is not opened, so requests stay in the queue until they are cleared, and one
    // connection can serve the whole table.
    zf_connection* c = zf_connection_create();
    ASSERT_NE(c, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int empty = k.call(c, "");
        const std::uint32_t emptyBytes = zf_clear_send_queue(c);
        EXPECT_EQ(empty, 1);
        // An empty text still queues a frame. Without this check, two calls that both queued
        // nothing would pass as equal.
        EXPECT_GT(emptyBytes, 0u);
        EXPECT_EQ(k.call(c, nullptr), empty);
        EXPECT_EQ(zf_clear_send_queue(c), emptyBytes);
    }

    // The other functions with a text: the result of "" (nothing to queue).
    EXPECT_EQ(zf_set_server(c, nullptr, 1, 1), zf_set_server(c, "", 1, 1));
    EXPECT_EQ(zf_set_server(c, nullptr, 1, 0), 1);
    EXPECT_EQ(zf_use_socks(c, 5, nullptr, 1080, nullptr, nullptr), 1);
    EXPECT_EQ(zf_use_socks(c, 5, "127.0.0.1", 1080, "u", nullptr),
              zf_use_socks(c, 5, "127.0.0.1", 1080, "u", ""));
    EXPECT_EQ(zf_use_socks(c, 5, "127.0.0.1", 1080, nullptr, "p"), 1);
    EXPECT_EQ(zf_command_code(nullptr), zf_command_code(""));
    unsigned char storage[16];
    zf_package* p = zf_package_create(0x0100, 1, sizeof storage, storage, 0);
    EXPECT_EQ(zf_package_write_string(p, nullptr), 0u);
    zf_package_destroy(p);
    zf_connection_destroy(c);
}

// zf_use_socks refuses, changing nothing, a version no handshake speaks and
// a host no SOCKS field can carry.
TEST(CText, UseSocksRefusesUnknownVersionsAndLongHosts) {
    zf_connection* c = zf_connection_create();
    ASSERT_NE(c, nullptr);
    const std::string fits(254, 'h');
    const std::string over(255, 'h');
    EXPECT_EQ(zf_use_socks(c, 4, fits.c_str(), 1080, nullptr, nullptr), 1);
    EXPECT_EQ(zf_use_socks(c, 5, over.c_str(), 1080, nullptr, nullptr), 0);
    // Version 0 needs no host, so the same 255 bytes that version 5 refuses are accepted here.
    EXPECT_EQ(zf_use_socks(c, 0, over.c_str(), 1080, nullptr, nullptr), 1);  // proxy off
    // The loop variable is an int so that a failure prints a number; a uint8_t would be printed as
    // a character.
    for (int version : {1, 3, 6, 9, 255}) {
        EXPECT_EQ(
            zf_use_socks(c, static_cast<uint8_t>(version), "127.0.0.1", 1080, nullptr, nullptr), 0)
            << version;
    }
    zf_connection_destroy(c);
}

}  // namespace
}  // namespace test
}  // namespace zf
