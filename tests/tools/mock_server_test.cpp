// The mock lobby server: its request lines, its default answers, its script
// (frames, delays, close, reset) and its behaviour on hostile input.
#include "tools/mock_server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "peers.h"
#include "tools/script.h"

namespace {

using zf::test::RawClient;
using zf::tools::BuildFrame;
using zf::tools::Bytes;
using zf::tools::Frame;
using zf::tools::MockLobbyServer;
using zf::tools::Sender;

const int kDeadlineMs = zf::test::kDeadlineMs;

// A server whose printed lines are kept.
class Server {
  public:
    explicit Server(const std::string& script = std::string()) {
        MockLobbyServer::Options options;
        std::string error;
        EXPECT_TRUE(zf::tools::ParseScript(script, &options.script, &error)) << error;
        options.print = [this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
        };
        server_.reset(new MockLobbyServer(options));
        EXPECT_TRUE(server_->Start(&error)) << error;
    }
    MockLobbyServer& operator*() { return *server_; }
    MockLobbyServer* operator->() { return server_.get(); }

    // True when some printed line contains text.
    bool Printed(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::string& line : lines_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string All() {
        std::lock_guard<std::mutex> guard(lock_);
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

  private:
    std::mutex lock_;
    std::vector<std::string> lines_;
    std::unique_ptr<MockLobbyServer> server_;
};

Bytes Client(bool v110, std::uint16_t command, const Bytes& payload, std::uint32_t sequence = 1) {
    return BuildFrame(Sender::kClient, v110, command, sequence, payload);
}

const Bytes kLeavSeat = {0x02, 0x01, 0x00, 0x00, 0x05, 0x06};
const Bytes kBanMac = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 'a', 'b'};

TEST(MockServer, PrintsEachRequestAndAnswersItInTheKindOfItsCode) {
    Server server;
    RawClient client(server->Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(Client(false, 0x0009, kLeavSeat)));
    ASSERT_TRUE(client.Send(Client(true, 0x4003, kBanMac, 0x105)));
    const std::vector<Frame>& frames = client.ReadFrames(2);
    ASSERT_EQ(frames.size(), 2u) << server.All();

    EXPECT_FALSE(frames[0].v110);
    EXPECT_EQ(frames[0].command, 0x0009);
    EXPECT_EQ(frames[0].payload, zf::tools::DefaultReplyPayload(0x0009));
    EXPECT_TRUE(frames[1].v110);
    EXPECT_EQ(frames[1].command, 0x4003);
    EXPECT_EQ(frames[1].sequence, 1u);
    EXPECT_TRUE(frames[1].TrailerOk());
    EXPECT_EQ(frames[1].payload, zf::tools::DefaultReplyPayload(0x4003));

    EXPECT_TRUE(
        server.Printed("client 1: V100 LeavSeat (0x0009) len 6: table=258 second=5 third=6"))
        << server.All();
    EXPECT_TRUE(server.Printed("client 1: V110 BanMac (0x4003) seq 261 len 12 trailer 0x"));
    EXPECT_TRUE(server.Printed(" ok: first=1 third=-1 text=\"ab\""));
    EXPECT_EQ(server->RequestCount(0x0009), 1u);
    EXPECT_EQ(server->Problems(), 0u);
}

TEST(MockServer, DefaultAnswerSaysWhatWasDone) {
    // u32 status, then a text field.
    EXPECT_EQ(zf::tools::DefaultReplyPayload(0x0002),
              (Bytes{0, 0, 0, 0, 8, 0, 'L', 'o', 'g', 'i', 'n', ' ', 'o', 'k'}));
    const Bytes unknown = zf::tools::DefaultReplyPayload(0x0077);
    EXPECT_EQ(unknown[0], 1);
    EXPECT_EQ(std::string(unknown.begin() + 6, unknown.end()), "unknown command 0x0077");
}

TEST(MockServer, HostileInputIsReportedAndOtherClientsAreServed) {
    Server server;
    {
        RawClient hostile(server->Port());
        ASSERT_TRUE(hostile.Connected());
        Bytes junk = {'G', 'E', 'T', ' ', '/', 0x00, 0x01};
        // A V100 header claiming more than a send queue holds.
        const Bytes huge = {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
        junk.insert(junk.end(), huge.begin(), huge.end());
        ASSERT_TRUE(hostile.Send(junk));
        ASSERT_TRUE(hostile.Send(Client(false, 0x0003, {7, 0, 0, 0})));
        ASSERT_EQ(hostile.ReadFrames(1).size(), 1u) << server.All();
        // A frame cut short by the end of the connection.
        ASSERT_TRUE(hostile.Send({0x01, 0x00, 0x02, 0x00, 0x25, 0x00, 0x00, 0x00, 0x03}));
    }
    ASSERT_TRUE(server->WaitForClientsEnded(1, kDeadlineMs));
    EXPECT_EQ(server->Problems(), 2u) << server.All();
    EXPECT_TRUE(
        server.Printed("client 1: offset 0: garbage, 15 bytes skipped: 47 45 54 20 2f 00 01"))
        << server.All();
    EXPECT_TRUE(server.Printed("client 1: V100 Logout (0x0003) len 4: userId=7"));
    EXPECT_TRUE(server.Printed("client 1: offset 27: truncated frame, 9 bytes of 45"));

    RawClient next(server->Port());
    ASSERT_TRUE(next.Send(Client(false, 0x0009, kLeavSeat)));
    EXPECT_EQ(next.ReadFrames(1).size(), 1u);
    EXPECT_TRUE(server.Printed("client 2: V100 LeavSeat (0x0009)"));
}

TEST(MockServer, ScriptSendsFramesLaterClosesAndResets) {
    Server server(
        "# greeting, then answers of the script's own\n"
        "on connect send v100 0x0101 text:hello\n"
        "on Login send v110 0x0102 u32:7 text:\"hi there\"  # instead of the default\n"
        "on 0x0011 after 300 reply\n"
        "on LeaveHall close\n"
        "on Logout reset\n");
    RawClient a(server->Port());
    ASSERT_TRUE(a.Connected());
    ASSERT_EQ(a.ReadFrames(1).size(), 1u);
    EXPECT_EQ(a.ReadFrames(1)[0].command, 0x0101);
    EXPECT_EQ(a.ReadFrames(1)[0].payload, (Bytes{5, 0, 'h', 'e', 'l', 'l', 'o'}));

    // Both in one piece, so that the server reads them together.
    Bytes two = Client(false, 0x0011, {});  // answered later
    const Bytes login = Client(false, 0x0002, Bytes(34, 0));
    two.insert(two.end(), login.begin(), login.end());
    ASSERT_TRUE(a.Send(two));
    const std::vector<Frame>& frames = a.ReadFrames(3);
    ASSERT_EQ(frames.size(), 3u) << server.All();
    // The Login answer comes first: the delayed one waits for its time.
    EXPECT_TRUE(frames[1].v110);
    EXPECT_EQ(frames[1].command, 0x0102);
    EXPECT_EQ(frames[1].payload, (Bytes{7, 0, 0, 0, 8, 0, 'h', 'i', ' ', 't', 'h', 'e', 'r', 'e'}));
    EXPECT_EQ(frames[2].command, 0x0011);

    ASSERT_TRUE(a.Send(Client(false, 0x0016, {1, 0, 0, 0})));
    int error = -1;
    ASSERT_TRUE(a.WaitForEnd(&error));
    EXPECT_EQ(error, 0);  // an orderly close

    RawClient b(server->Port());
    ASSERT_EQ(b.ReadFrames(1).size(), 1u);
    ASSERT_TRUE(b.Send(Client(false, 0x0003, {1, 0, 0, 0})));
    ASSERT_TRUE(b.WaitForEnd(&error));
    EXPECT_TRUE(server.Printed("client 2: resetting (script line 6)")) << server.All();
    if (error == 0) GTEST_SKIP() << "this socket stack sends a FIN ahead of the reset (Wine)";
    EXPECT_EQ(error, zf::plat::kWsaConnReset);
}

TEST(MockServer, ScriptErrorsNameTheirLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"on Login\n", "line 1: a rule reads: on TRIGGER [after MS] ACTION"},
        {"\n# fine\non Frobnicate reply\n", "line 3: unknown trigger 'Frobnicate'"},
        {"on any after soon reply\n", "line 1: after needs a number of milliseconds"},
        {"on any dance\n", "line 1: unknown action 'dance'"},
        {"on any send v120 2\n", "line 1: send needs v100 or v110 and a command code"},
        {"on any send v100 0x10000\n", "line 1: '0x10000' is not a command code"},
        {"on any send v100 2 u8:256\n", "line 1: '256' does not fit u8"},
        {"on any send v100 2 i32:-2147483649\n", "line 1: '-2147483649' does not fit i32"},
        {"on any send v100 2 hex:abc\n", "line 1: hex needs an even number of digits"},
        {"on any send v100 2 float:1\n", "line 1: unknown payload item type 'float'"},
        {"on any send v100 2 text:\"open\n", "line 1: unterminated quote"},
        {"on any close now\n", "line 1: unexpected 'now' after the action"},
        {"on connect reply\n", "line 1: reply answers a request: on connect, use send"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        zf::tools::Script script;
        std::string error;
        EXPECT_FALSE(zf::tools::ParseScript(c.script, &script, &error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(MockServer, ScriptItemsAreLaidOutLittleEndian) {
    zf::tools::Script script;
    std::string error;
    ASSERT_TRUE(zf::tools::ParseScript(
        "on 2 send v110 0x4003 u8:255 u16:0x0102 u32:1 i32:-1 i64:-2 text:\"a\\\"b\" hex:0aFF\n",
        &script, &error))
        << error;
    ASSERT_EQ(script.rules.size(), 1u);
    const zf::tools::ScriptRule& rule = script.rules[0];
    EXPECT_EQ(rule.trigger, zf::tools::ScriptRule::kOnCommand);
    EXPECT_EQ(rule.code, 2);
    EXPECT_TRUE(rule.v110);
    EXPECT_EQ(rule.command, 0x4003);
    EXPECT_EQ(rule.payload,
              (Bytes{0xFF, 0x02, 0x01, 1,    0,    0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0,    'a',  '"',  'b',  0x0A, 0xFF}));
}

}  // namespace
