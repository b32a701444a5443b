// Every request method: the exact frame it queues, its text limits, its
// behaviour on a full send queue and from several threads at once. Expected
// bytes (digests, V110 trailers) were computed independently and are written
// out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/frames.h"
#include "support/bytes.h"
#include "support/client_frames.h"
#include "support/connection_peer.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"

namespace {

using zf::test::Bytes;

using zf::test::Hex;
using zf::test::Units;
using zf::test::operator+;

// A V100 frame as the client writes it: 01 00, command, payload length.
Bytes V100(unsigned short command, const Bytes& payload) {
    // The length field counts the payload alone, not the 8 header bytes: a 3-byte payload gives 03
    // 00 00 00 and a frame of 11 bytes.
    const std::size_t n = payload.size();
    Bytes frame = {0x01,
                   0x00,
                   static_cast<unsigned char>(command),
                   static_cast<unsigned char>(command >> 8),
                   static_cast<unsigned char>(n),
                   static_cast<unsigned char>(n >> 8),
                   static_cast<unsigned char>(n >> 16),
                   static_cast<unsigned char>(n >> 24)};
    return frame + payload;
}

// The count is in UTF-16 units, not encoded bytes: 85 units of U+4E2D become 255 bytes of UTF-8,
// while 85 of 'a' stay 85.
zwstring Repeat(char16_t unit, std::size_t count) {
    return zwstring(count, static_cast<zwchar>(unit));
}

// MD5 of the UTF-16LE code units.
const Bytes kMd5Empty = Hex("d41d8cd98f00b204e9800998ecf8427e");
// Two bytes per unit go into the hash, low byte first, so "pw" is digested as 70 00 77 00.
const Bytes kMd5Pw = Hex("d29e9e1676c2b9d01b1e10adce084822");     // "pw"
const Bytes kMd5A = Hex("4144e195f46de78a3623da7364d04f11");      // "a"
const Bytes kMd5B = Hex("bf8e8f60e722e92c7ed8303916591ab4");      // "b"
const Bytes kMd5Hw = Hex("257198504650ef41445041841a406806");     // "hw"
// Digested as the bytes 2D 4E, whereas the same text sent as plain text goes out in UTF-8 as E4 B8
// AD; the Login case with this text checks both forms in one frame.
const Bytes kMd5Zh = Hex("7da635444a82c0ab1bfd9717da62101e");     // U+4E2D
const Bytes kMd5Smile = Hex("713b431f5caa0d142bea157989c96852");  // U+1F600

const zwstring kEmpty;
const zwstring kPw = Units(u"pw");
const zwstring kA = Units(u"a");
const zwstring kB = Units(u"b");
const zwstring kX = Units(u"x");
const zwstring kY = Units(u"y");
const zwstring kAbc = Units(u"abc");
const zwstring kZh = Units(u"\u4E2D");
const zwstring kSmile = Units(u"\U0001F600");  // the surrogate pair D83D DE00
// The literal is split because a hex escape takes in as many hex digits as follow, and the 'b'
// would join D800. Each lone surrogate is expected on the wire as EF BF BD, so the four units take
// 1 + 3 + 1 + 3 = 8 bytes.
const zwstring kLoneSurrogates = Units(
    u"a\xD800"
    u"b\xDC00");

// One request with the complete frame it must queue, header included. The request is run several
// times on fresh connections by two tests, so it must give the same bytes on each run.
struct RequestCase {
    const char* name;
    std::function<bool(CNetConnection&)> request;
    Bytes frame;
    bool hasResult = true;  // Logout gives none
};

// Adapts the void Logout to the bool signature of RequestCase. The true says nothing about whether
// the frame went in, which is why its row clears hasResult.
bool LogoutOf(CNetConnection& c, unsigned int user) {
    c.Logout(user);  // gives no result
    return true;
}

// The table is built on the first call and then shared by the tests that loop over it. Building it
// inside a function also means the digest and text constants above are already initialised.
const std::vector<RequestCase>& Cases() {
    static const std::vector<RequestCase> cases = {
        {"GetClientVer", [](CNetConnection& c) { return c.GetClientVer(); },
         Hex("01 00 1C 00 00 00 00 00")},
        {"GetGameList", [](CNetConnection& c) { return c.GetGameList(0x01020304); },
         V100(16, Hex("04 03 02 01"))},
        {"GetServerList drops its argument", [](CNetConnection& c) { return c.GetServerList(77); },
         Hex("01 00 11 00 00 00 00 00")},
        {"Login",
         [](CNetConnection& c) { return c.Login(kAbc.c_str(), kPw.c_str(), kEmpty.c_str()); },
         V100(2, Hex("03 00 61 62 63") + kMd5Pw + kMd5Empty)},
        {"Login empty texts",
         [](CNetConnection& c) { return c.Login(kEmpty.c_str(), kEmpty.c_str(), kEmpty.c_str()); },
         V100(2, Hex("00 00") + kMd5Empty + kMd5Empty)},
        {"Login U+4E2D and a surrogate pair",
         [](CNetConnection& c) { return c.Login(kZh.c_str(), kZh.c_str(), kSmile.c_str()); },
         V100(2, Hex("03 00 E4 B8 AD") + kMd5Zh + kMd5Smile)},
        {"Signup",
         [](CNetConnection& c) { return c.Signup(1, kA.c_str(), kB.c_str(), 0xFFFFFFFFu); },
         V100(19, Hex("01 00 00 00") + kMd5A + kMd5B + Hex("FF FF FF FF"))},
        {"Logout", [](CNetConnection& c) { return LogoutOf(c, 5); }, V100(3, Hex("05 00 00 00")),
         false},
        {"SendHeartBeat", [](CNetConnection& c) { return c.SendHeartBeat(0xDEADBEEFu); },
         V100(4, Hex("EF BE AD DE"))},
        {"ReflectServerTime", [](CNetConnection& c) { return c.ReflectServerTime(1, 2); },
         Hex("01 00 14 00 08 00 00 00 01 00 00 00 02 00 00 00")},
        {"LeaveHall", [](CNetConnection& c) { return c.LeaveHall(9); },
         V100(22, Hex("09 00 00 00"))},
        {"SendChatMsg field order",
         [](CNetConnection& c) { return c.SendChatMsg(1, 2, Units(u"hi").c_str(), 3, 4); },
         Hex("01 00 15 00 11 00 00 00 01 00 00 00 03 00 00 00 04 02 00 00 00 02 00 68 69")},
        {"SendChatMsg surrogate pair",
         [](CNetConnection& c) { return c.SendChatMsg(0, 0, kSmile.c_str(), 0, 255); },
         V100(21, Hex("00 00 00 00 00 00 00 00 FF 00 00 00 00 04 00 F0 9F 98 80"))},
        {"SendChatMsg unpaired surrogates",
         [](CNetConnection& c) { return c.SendChatMsg(0, 0, kLoneSurrogates.c_str(), 0, 0); },
         V100(21, Hex("00 00 00 00 00 00 00 00 00 00 00 00 00 08 00 61 EF BF BD 62 EF BF BD"))},
        {"SitSeat empty text",
         [](CNetConnection& c) { return c.SitSeat(1, 2, 3, 255, kEmpty.c_str()); },
         V100(8, Hex("01 00 00 00 02 03 FF 00 00"))},
        {"SitSeat", [](CNetConnection& c) { return c.SitSeat(1, 2, 3, 4, kAbc.c_str()); },
         V100(8, Hex("01 00 00 00 02 03 04 03 00 61 62 63"))},
        {"LeavSeat", [](CNetConnection& c) { return c.LeavSeat(258, 5, 6); },
         Hex("01 00 09 00 06 00 00 00 02 01 00 00 05 06")},
        {"View", [](CNetConnection& c) { return c.View(1, 2, 3); },
         Hex("01 00 21 00 06 00 00 00 01 00 00 00 02 03")},
        {"SetStatus", [](CNetConnection& c) { return c.SetStatus(7, 1); },
         Hex("01 00 17 00 05 00 00 00 07 00 00 00 01")},
        {"Inqueue", [](CNetConnection& c) { return c.Inqueue(7, 1); },
         Hex("01 00 2C 00 05 00 00 00 07 00 00 00 01")},
        {"Invite", [](CNetConnection& c) { return c.Invite(0x11223344, 0x55667788); },
         V100(31, Hex("44 33 22 11 88 77 66 55"))},
        {"Call", [](CNetConnection& c) { return c.Call(0x11223344, 0x55667788); },
         V100(32, Hex("44 33 22 11 88 77 66 55"))},
        {"GoOut", [](CNetConnection& c) { return c.GoOut(0x11223344, 0x55667788); },
         V100(36, Hex("44 33 22 11 88 77 66 55"))},
        {"AccessBank", [](CNetConnection& c) { return c.AccessBank(1, -1, kPw.c_str()); },
         V100(24, Hex("01 00 00 00") + kMd5Pw + Hex("FF FF FF FF FF FF FF FF"))},
        {"AccessBank long overload",
         [](CNetConnection& c) { return c.AccessBank(1, 9, kX.c_str(), kPw.c_str(), -1, 7, 8); },
         V100(24, Hex("01 00 00 00") + kMd5Pw + Hex("FF FF FF FF FF FF FF FF"))},
        {"ConfirmBankOperation",
         [](CNetConnection& c) {
             // The arguments have distinct bytes so that a swapped field or byte order shows: the
             // first value goes out as 0D 0C 0B 0A, then the single byte EE, and the 64-bit amount
             // as 08 down to 01.
             return c.ConfirmBankOperation(0x0A0B0C0D, 0xEE, kA.c_str(), kB.c_str(),
                                           0x0102030405060708LL, 9);
         },
         V100(30,
              Hex("0D 0C 0B 0A EE") + kMd5A + kMd5B + Hex("08 07 06 05 04 03 02 01 09 00 00 00"))},
        {"QueryScoreMoney", [](CNetConnection& c) { return c.QueryScoreMoney(7); },
         Hex("01 00 22 00 04 00 00 00 07 00 00 00")},
        {"QueryScoreMoney long overload",
         [](CNetConnection& c) { return c.QueryScoreMoney(7, 1, kX.c_str(), kY.c_str()); },
         Hex("01 00 22 00 04 00 00 00 07 00 00 00")},
        {"BankTransport", [](CNetConnection& c) { return c.BankTransport(1, 5); },
         V100(35, Hex("01 00 00 00 05 00 00 00 00 00 00 00"))},
        {"BankTransport long overload",
         [](CNetConnection& c) { return c.BankTransport(1, 2, 3, 4, 5); },
         V100(35, Hex("01 00 00 00 05 00 00 00 00 00 00 00"))},
        {"BindHardwareId empty",
         [](CNetConnection& c) { return c.BindHardwareId(1, kEmpty.c_str()); },
         V100(25, Hex("01 00 00 00") + kMd5Empty)},
        {"BindHardwareId",
         [](CNetConnection& c) { return c.BindHardwareId(2, Units(u"hw").c_str()); },
         V100(25, Hex("02 00 00 00") + kMd5Hw)},
        {"UnBindHardwareId empty short text",
         [](CNetConnection& c) {
             // The short text sits between the two digests behind a one-byte count, so an empty
             // one still leaves a 00 there.
             return c.UnBindHardwareId(1, kA.c_str(), kEmpty.c_str(), kB.c_str());
         },
         V100(26, Hex("01 00 00 00") + kMd5A + Hex("00") + kMd5B)},
        {"UnBindHardwareId",
         [](CNetConnection& c) {
             // Different texts for the two digests pin their order around the short text; with
             // equal ones a swap would go unnoticed.
             return c.UnBindHardwareId(1, kA.c_str(), Units(u"xyz").c_str(), kB.c_str());
         },
         V100(26, Hex("01 00 00 00") + kMd5A + Hex("03 78 79 7A") + kMd5B)},
        {"UnBindHardwareId short text in UTF-8",
         [](CNetConnection& c) {
             // The count byte holds encoded bytes, not units: one unit of U+4E2D gives a count of
             // 3.
             return c.UnBindHardwareId(1, kA.c_str(), kZh.c_str(), kB.c_str());
         },
         V100(26, Hex("01 00 00 00") + kMd5A + Hex("03 E4 B8 AD") + kMd5B)},
        // Sequence number 1 (the counter is reset first): payload XOR 01.
        {"BanMac", [](CNetConnection& c) { return c.BanMac(1, Units(u"ab").c_str(), -1); },
         Hex("01 10 03 40 01 00 00 00 0C 00 00 00 00 01 01 01 FE FE FE FE 03 01 60 63 "
             "CE 86 6D EF")},
        {"BanMac empty text", [](CNetConnection& c) { return c.BanMac(0, kEmpty.c_str(), 0); },
         Hex("01 10 03 40 01 00 00 00 0A 00 00 00 01 01 01 01 01 01 01 01 01 01 "
             "9D 67 3F BA")},
    };
    return cases;
}

TEST(Requests, EveryRequestQueuesItsExactFrame) {
    for (const RequestCase& rc : Cases()) {
        SCOPED_TRACE(rc.name);
        CNetConnection connection;
        // Only the BanMac rows depend on the counter. In the "ab" row the header holds sequence 1
        // and length 12 (4 + 4 + a 2-byte count + 2), and the XOR turns the count 02 00 into 03 01
        // and the text 61 62 into 60 63; four trailer bytes end the frame.
        connection.ResetCounter();
        EXPECT_TRUE(rc.request(connection));
        // Comparing the whole queue also catches surplus bytes after the expected frame.
        EXPECT_EQ(CNetConnectionTestPeer::TakeQueued(connection), rc.frame);
    }
}

// Fills the queue so that exactly free bytes stay free, with one V100 frame.
Bytes Fill(CNetConnection& connection, unsigned int free) {
    // The 8 is the filler's own V100 header, so header and payload together take kSendQueueSize -
    // free bytes. The queue must be empty beforehand, and free must be at most kSendQueueSize - 8
    // or the unsigned subtraction wraps.
    Bytes payload(zf::frames::kSendQueueSize - free - 8, 0x5A);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions that return void.
    EXPECT_TRUE(connection.SendCommand_V100(0x7F, static_cast<unsigned int>(payload.size()),
                                            payload.data()));
    return V100(0x7F, payload);
}

TEST(Requests, FrameGoesInWholeOrNotAtAll) {
    for (const RequestCase& rc : Cases()) {
        SCOPED_TRACE(rc.name);
        const unsigned int size = static_cast<unsigned int>(rc.frame.size());
        // The two sides of the boundary: an 8-byte GetClientVer frame must be refused with 7 bytes
        // free and accepted with 8.
        for (unsigned int free : {size - 1, size}) {
            CNetConnection connection;
            // The BanMac rows expect sequence 1 even behind the filler, so queueing a V100 frame
            // must not use up a sequence number.
            connection.ResetCounter();
            const Bytes filler = Fill(connection, free);
            const bool fits = free == size;
            const bool queued = rc.request(connection);
            // LogoutOf reports true even when the frame was refused, so the result is left out for
            // it; the queue comparison below still covers it.
            if (rc.hasResult) {
                EXPECT_EQ(queued, fits);
            }
            // After a refusal the queue must hold the filler alone; a header or part of a payload
            // left behind would corrupt the stream for the frames that follow.
            const Bytes expected = fits ? filler + rc.frame : filler;
            const Bytes got = CNetConnectionTestPeer::TakeQueued(connection);
            // Compared inside EXPECT_TRUE so that a failure prints two sizes rather than the
            // contents of a nearly full queue.
            EXPECT_TRUE(got == expected) << "free " << free << ": queued " << got.size()
                                         << " bytes, expected " << expected.size();
        }
    }
}

// frameBytes is the size of the whole frame, header included. Refused rows hold 0, which makes the
// size check prove that nothing was queued.
struct LimitCase {
    const char* name;
    std::function<bool(CNetConnection&)> request;
    bool accepted;
    std::size_t frameBytes;  // when accepted
};

TEST(Requests, TextLimits) {
    // The longest text whose length fits the two-byte count. In Login the frame is 8 header bytes,
    // 2 for the count, 32 for two digests and the text: 65,577 in all.
    static const zwstring a65535 = Repeat(u'a', 65535);
    static const zwstring a65536 = Repeat(u'a', 65536);
    // BanMac has a lower limit than its two-byte count would allow. With 65,514 bytes of text the
    // payload is 4 + 4 + 2 + 65,514 = 65,524, and a 12-byte header and 4-byte trailer bring the
    // frame to 65,540; one byte more is refused.
    static const zwstring a65514 = Repeat(u'a', 65514);
    static const zwstring a65515 = Repeat(u'a', 65515);
    // Far fewer units than 65,536, so this pair shows that plain text is limited by its encoded
    // size: 21,845 * 3 = 65,535 fits and one more character does not.
    static const zwstring zh21845 = Repeat(u'\u4E2D', 21845);  // 65,535 UTF-8 bytes
    static const zwstring zh21846 = Repeat(u'\u4E2D', 21846);  // 65,538 UTF-8 bytes
    // The short text's one-byte count ends at 255. Its frame is 8 header bytes, 4 for the id, 16 +
    // 16 for the digests, 1 for the count and 255 of text, 300 in all.
    static const zwstring a255 = Repeat(u'a', 255);
    static const zwstring a256 = Repeat(u'a', 256);
    static const zwstring zh85 = Repeat(u'\u4E2D', 85);  // 255 UTF-8 bytes
    // 86 units would fit the one-byte count, but their 258 encoded bytes do not, so the check has
    // to come after the conversion.
    static const zwstring zh86 = Repeat(u'\u4E2D', 86);
    const zwchar* e = kEmpty.c_str();
    // Digest inputs are limited to 65,535 units too, although a digest adds 16 bytes to the frame
    // whatever its input. Rows that put the long text in a later parameter check that a late
    // refusal leaves no earlier fields in the queue.
    const std::vector<LimitCase> cases = {
        {"text of 65,535 units", [&](CNetConnection& c) { return c.Login(a65535.c_str(), e, e); },
         true, 8 + 34 + 65535},
        {"text of 65,536 units", [&](CNetConnection& c) { return c.Login(a65536.c_str(), e, e); },
         false, 0},
        {"text of 65,535 UTF-8 bytes",
         [&](CNetConnection& c) { return c.SitSeat(1, 2, 3, 4, zh21845.c_str()); }, true,
         8 + 9 + 65535},
        {"text of 65,538 UTF-8 bytes",
         [&](CNetConnection& c) { return c.SitSeat(1, 2, 3, 4, zh21846.c_str()); }, false, 0},
        {"chat text of 65,538 UTF-8 bytes",
         [&](CNetConnection& c) { return c.SendChatMsg(1, 2, zh21846.c_str(), 3, 4); }, false, 0},
        {"digest of 65,535 units", [&](CNetConnection& c) { return c.Login(e, e, a65535.c_str()); },
         true, 8 + 34},
        {"digest of 65,536 units", [&](CNetConnection& c) { return c.Login(e, a65536.c_str(), e); },
         false, 0},
        {"second digest of 65,536 units",
         [&](CNetConnection& c) { return c.Signup(1, e, a65536.c_str(), 2); }, false, 0},
        {"AccessBank digest of 65,536 units",
         [&](CNetConnection& c) { return c.AccessBank(1, 2, a65536.c_str()); }, false, 0},
        {"ConfirmBankOperation digest of 65,536 units",
         [&](CNetConnection& c) { return c.ConfirmBankOperation(1, 2, e, a65536.c_str(), 3, 4); },
         false, 0},
        {"BindHardwareId digest of 65,536 units",
         [&](CNetConnection& c) { return c.BindHardwareId(1, a65536.c_str()); }, false, 0},
        {"short text of 255 bytes",
         [&](CNetConnection& c) { return c.UnBindHardwareId(1, e, a255.c_str(), e); }, true,
         8 + 37 + 255},
        {"short text of 255 UTF-8 bytes",
         [&](CNetConnection& c) { return c.UnBindHardwareId(1, e, zh85.c_str(), e); }, true,
         8 + 37 + 255},
        {"short text of 256 units",
         [&](CNetConnection& c) { return c.UnBindHardwareId(1, e, a256.c_str(), e); }, false, 0},
        {"short text of 258 UTF-8 bytes",
         [&](CNetConnection& c) { return c.UnBindHardwareId(1, e, zh86.c_str(), e); }, false, 0},
        {"short text request's digest of 65,536 units",
         [&](CNetConnection& c) { return c.UnBindHardwareId(1, e, e, a65536.c_str()); }, false, 0},
        {"BanMac text of 65,514 bytes",
         [&](CNetConnection& c) { return c.BanMac(1, a65514.c_str(), 2); }, true, 65540},
        {"BanMac text of 65,515 bytes",
         [&](CNetConnection& c) { return c.BanMac(1, a65515.c_str(), 2); }, false, 0},
    };
    for (const LimitCase& lc : cases) {
        SCOPED_TRACE(lc.name);
        CNetConnection connection;
        // The counter is not reset here, since only sizes are compared and the sequence number
        // does not change them.
        EXPECT_EQ(lc.request(connection), lc.accepted);
        EXPECT_EQ(CNetConnectionTestPeer::TakeQueued(connection).size(), lc.frameBytes);
    }
}

// A null text is the empty text: each text parameter of each request given
// null queues exactly the frame that the empty text queues.
TEST(Requests, NullTextsQueueWhatEmptyTextsQueue) {
    // The second argument is the text under test, placed by each lambda in one parameter position;
    // the digits in the row names give that position.
    typedef std::function<bool(CNetConnection&, const zwchar*)> Call;
    // Fills the other text parameters with something other than the empty text, so an empty field
    // in the frame can come only from the position under test.
    const zwchar* x = kA.c_str();
    const std::vector<std::pair<const char*, Call>> cases = {
        {"Login 1", [&](CNetConnection& c, const zwchar* t) { return c.Login(t, x, x); }},
        {"Login 2", [&](CNetConnection& c, const zwchar* t) { return c.Login(x, t, x); }},
        {"Login 3", [&](CNetConnection& c, const zwchar* t) { return c.Login(x, x, t); }},
        {"Signup 2", [&](CNetConnection& c, const zwchar* t) { return c.Signup(1, t, x, 2); }},
        {"Signup 3", [&](CNetConnection& c, const zwchar* t) { return c.Signup(1, x, t, 2); }},
        {"SendChatMsg",
         [&](CNetConnection& c, const zwchar* t) { return c.SendChatMsg(1, 2, t, 3, 4); }},
        {"SitSeat", [&](CNetConnection& c, const zwchar* t) { return c.SitSeat(1, 2, 3, 4, t); }},
        {"AccessBank", [&](CNetConnection& c, const zwchar* t) { return c.AccessBank(1, 2, t); }},
        {"ConfirmBankOperation 3",
         [&](CNetConnection& c, const zwchar* t) {
             // The first of the two digests is under test here, the second in the next row; they
             // are adjacent in the frame, so each needs its own row.
             return c.ConfirmBankOperation(1, 2, t, x, 3, 4);
         }},
        {"ConfirmBankOperation 4",
         [&](CNetConnection& c, const zwchar* t) {
             return c.ConfirmBankOperation(1, 2, x, t, 3, 4);
         }},
        {"BindHardwareId",
         [&](CNetConnection& c, const zwchar* t) { return c.BindHardwareId(1, t); }},
        {"UnBindHardwareId 2",
         [&](CNetConnection& c, const zwchar* t) { return c.UnBindHardwareId(1, t, x, x); }},
        {"UnBindHardwareId 3",
         [&](CNetConnection& c, const zwchar* t) { return c.UnBindHardwareId(1, x, t, x); }},
        {"UnBindHardwareId 4",
         [&](CNetConnection& c, const zwchar* t) { return c.UnBindHardwareId(1, x, x, t); }},
        {"BanMac", [&](CNetConnection& c, const zwchar* t) { return c.BanMac(1, t, 2); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.first);
        CNetConnection connection;
        // Set again before the second call so that both BanMac frames carry the same sequence
        // number; otherwise they would differ even if null and empty were treated alike.
        CNetConnectionTestPeer::SetSequence(connection, 7);
        // Has to be an ASSERT: if both calls were refused, two empty queues would compare equal
        // and the row would pass without a frame.
        ASSERT_TRUE(k.second(connection, kEmpty.c_str()));
        const Bytes empty = CNetConnectionTestPeer::TakeQueued(connection);
        CNetConnectionTestPeer::SetSequence(connection, 7);
        ASSERT_TRUE(k.second(connection, nullptr));
        EXPECT_EQ(CNetConnectionTestPeer::TakeQueued(connection), empty);
    }
}

// The counts at the limits, byte for byte.
TEST(Requests, CountsAtTheLimits) {
    // The largest value of the one-byte count, expected as FF; 65,535 below is the largest of the
    // two-byte count, expected as FF FF.
    const zwstring a255 = Repeat(u'a', 255);
    const zwstring a65535 = Repeat(u'a', 65535);
    CNetConnection connection;
    ASSERT_TRUE(connection.UnBindHardwareId(1, kA.c_str(), a255.c_str(), kB.c_str()));
    EXPECT_EQ(CNetConnectionTestPeer::TakeQueued(connection),
              V100(26, Hex("01 00 00 00") + kMd5A + Hex("FF") + Bytes(255, 'a') + kMd5B));
    // The connection is used again, and the comparison holds only because TakeQueued has removed
    // the previous frame.
    ASSERT_TRUE(connection.Login(a65535.c_str(), kPw.c_str(), kEmpty.c_str()));
    EXPECT_EQ(CNetConnectionTestPeer::TakeQueued(connection),
              V100(2, Hex("FF FF") + Bytes(65535, 'a') + kMd5Pw + kMd5Empty));
}

// Threads queue LeavSeat, Login and BanMac frames at once; the queue then holds
// every frame whole, each thread's frames in its own order.
TEST(Requests, ConcurrentRequestsQueueWholeFrames) {
    // Nothing drains the queue, because the connection is not opened. Thread t queues 14 + (43 +
    // t) + 27 bytes a round, 171,000 bytes over 4 threads and 500 rounds; raising either constant
    // must keep the total within kSendQueueSize or requests are refused.
    const unsigned int kThreads = 4;
    const unsigned int kRounds = 500;
    CNetConnection connection;
    connection.ResetCounter();
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the connection and go are
        // shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([&connection, &go, t] {
            // The name identifies its thread by length and letter: thread 2 logs in as "CCC". The
            // threads then spin until go is set, so that they compete from the first round instead
            // of starting one after another.
            const zwstring user = Repeat(static_cast<char16_t>(u'A' + t), t + 1);
            while (!go.load()) std::this_thread::yield();
            for (unsigned int i = 0; i < kRounds; ++i) {
                // The round number is spread over the two one-byte arguments, low byte first:
                // round 300 goes in as 2C and 01. That lets the reader below check each thread's
                // order.
                EXPECT_TRUE(connection.LeavSeat(t, static_cast<unsigned char>(i),
                                                static_cast<unsigned char>(i >> 8)));
                EXPECT_TRUE(connection.Login(user.c_str(), kPw.c_str(), kEmpty.c_str()));
                EXPECT_TRUE(connection.BanMac(t, kA.c_str(), static_cast<int>(i)));
            }
        });
    }
    go = true;
    // The queue is read only after the threads have ended, so the bytes taken are final.
    for (std::thread& thread : threads) thread.join();

    const Bytes queued = CNetConnectionTestPeer::TakeQueued(connection);
    // nextLeave and nextBan hold the round expected next from each thread. Login frames carry no
    // round, so they can only be counted.
    std::vector<unsigned int> nextLeave(kThreads, 0), logins(kThreads, 0), nextBan(kThreads, 0);
    // Indexed directly by sequence number. The numbers run from 1 to 2000, hence the extra
    // element, and index 0 stays unused.
    std::vector<bool> seenSequence(kThreads * kRounds + 1, false);
    zf::test::ClientFrameReader reader;
    reader.Feed(queued.data(), queued.size());
    zf::test::ClientFrame f;
    while (reader.Next(f)) {
        if (!f.v110 && f.command == 9) {
            // The size is checked before GetU32 reads four bytes, and the thread number before it
            // is used as an index; a torn frame could hold any values.
            ASSERT_EQ(f.payload.size(), 6u);
            const unsigned int t = zf::frames::GetU32(f.payload.data());
            ASSERT_LT(t, kThreads);
            // The expected round comes from the count so far, not from the frame, so a frame lost
            // or out of order shows as a payload mismatch. For thread 2 in round 300 the payload
            // must be 02 00 00 00 2C 01.
            const unsigned int i = nextLeave[t]++;
            EXPECT_EQ(f.payload,
                      Bytes({static_cast<unsigned char>(t), 0, 0, 0, static_cast<unsigned char>(i),
                             static_cast<unsigned char>(i >> 8)}));
        } else if (!f.v110 && f.command == 2) {
            ASSERT_FALSE(f.payload.empty());
            // Thread t sends t + 1 letters, so the low byte of the count gives the thread back. A
            // count of 0 wraps to a huge unsigned value, which the ASSERT_LT below rejects.
            const unsigned int t = f.payload[0] - 1u;  // the user's length
            ASSERT_LT(t, kThreads);
            ++logins[t];
            // Rebuilds the whole payload from the thread number alone: for thread 2 it is 03 00,
            // then 43 43 43, then the two digests. Letters from another thread would mean that two
            // frames had mixed.
            EXPECT_EQ(f.payload, Bytes({static_cast<unsigned char>(t + 1), 0}) +
                                     Bytes(t + 1, static_cast<unsigned char>('A' + t)) + kMd5Pw +
                                     kMd5Empty);
        } else if (f.v110 && f.command == 0x4003) {
            // The range check guards the index into seenSequence. Together with the duplicate
            // check and the final count of 2000 BanMac frames, it proves that each number from 1
            // to 2000 was given out exactly once.
            ASSERT_GE(f.sequence, 1u);
            ASSERT_LE(f.sequence, kThreads * kRounds);
            EXPECT_FALSE(seenSequence[f.sequence]);
            seenSequence[f.sequence] = true;
            // 4 bytes of thread number, 4 of round, a 2-byte count and the one letter.
            ASSERT_EQ(f.payload.size(), 11u);
            const unsigned int t = zf::frames::GetU32(f.payload.data());
            ASSERT_LT(t, kThreads);
            const unsigned int i = nextBan[t]++;
            // The expected bytes are plain although the queued payload is XORed, so the reader is
            // relied on to decode it. The two upper round bytes are 0 because rounds stop at 499.
            EXPECT_EQ(f.payload,
                      Bytes({static_cast<unsigned char>(t), 0, 0, 0, static_cast<unsigned char>(i),
                             static_cast<unsigned char>(i >> 8), 0, 0, 1, 0, 'a'}));
        } else {
            // No thread sends any other command, so a frame that reaches this branch means the
            // stream went out of step.
            FAIL() << "unexpected frame: command " << f.command << (f.v110 ? " (V110)" : "");
        }
    }
    // The loop also ends when no further whole frame can be read, so these two checks tell a clean
    // end from damaged or leftover bytes.
    EXPECT_FALSE(reader.Malformed());
    EXPECT_EQ(reader.Pending(), 0u) << "a frame cut short";
    // The checks in the loop see only frames that are there; these totals catch missing ones, such
    // as a thread's last rounds.
    for (unsigned int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(nextLeave[t], kRounds);
        EXPECT_EQ(logins[t], kRounds);
        EXPECT_EQ(nextBan[t], kRounds);
    }
}

}  // namespace
