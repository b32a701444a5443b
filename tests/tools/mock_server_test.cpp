// The mock lobby server: its request lines, its default answers, its script
// (frames, delays, close, reset) and its behaviour on hostile input.
#include "tools/mock_server.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_client.h"
#include "support/scratch_dir.h"
#include "support/test_os.h"
#include "tools/mock_server_cli.h"
#include "tools/script.h"
#include "zeffram/net_connection.h"
#include "zeffram/zeffram.h"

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
    // With sharedPort 0 the server takes a port of its own, which tests read from Port(). Any
    // other value makes it join the servers already on that port. Script and start failures are
    // reported with EXPECT, since the fatal form cannot be used in a constructor.
    explicit Server(const std::string& script = std::string(), std::size_t maxClients = 100000,
                    std::size_t threads = 1, std::uint16_t sharedPort = 0) {
        MockLobbyServer::Options options;
        options.maxClients = maxClients;
        options.threads = threads;
        options.sharePort = sharedPort != 0;
        options.port = sharedPort;
        std::string error;
        EXPECT_TRUE(zf::tools::ParseScript(script, &options.script, &error)) << error;
        // The callback runs while the test's own thread may be reading the lines, hence the lock.
        // It captures this, so the object has to stay where it was built.
        options.print = [this](const std::string& line) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_lines.push_back(line);
        };
        m_server.reset(new MockLobbyServer(options));
        EXPECT_TRUE(m_server->Start(&error)) << error;
    }
    MockLobbyServer& operator*() { return *m_server; }
    MockLobbyServer* operator->() { return m_server.get(); }

    // True when some printed line contains text.
    bool Printed(const std::string& text) {
        // Looks once and does not wait. Tests therefore call it after an answer has arrived or the
        // client's end has been seen, when the line in question must have been printed.
        std::lock_guard<std::mutex> guard(m_lock);
        for (const std::string& line : m_lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Returns a copy made under the lock, for use in failure messages.
    std::string All() {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string all;
        for (const std::string& line : m_lines) all += line + "\n";
        return all;
    }

  private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
    // Declared last and so destroyed first: the server is gone before the lock and the lines that
    // its print callback uses.
    std::unique_ptr<MockLobbyServer> m_server;
};

// Builds a request as a client sends it. The sequence has a place in the V110 header alone; V100
// frames carry none.
Bytes Client(bool v110, std::uint16_t command, const Bytes& payload, std::uint32_t sequence = 1) {
    return BuildFrame(Sender::kClient, v110, command, sequence, payload);
}

const Bytes kLogout = {7, 0, 0, 0};

const Bytes kLeavSeat = {0x02, 0x01, 0x00, 0x00, 0x05, 0x06};
// The payload in wire order: first is 1, third is -1, then the text with its u16 count. It differs
// from the order of the arguments, where the text comes second.
const Bytes kBanMac = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 'a', 'b'};

TEST(MockServer, PrintsEachRequestAndAnswersItInTheKindOfItsCode) {
    Server server;
    RawClient client(server->Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(Client(false, 0x0009, kLeavSeat)));
    // 0x105 is 261, the sequence that the printed line must show. The answer below carries
    // sequence 1, so the server numbers its own V110 frames and does not echo the client's number.
    ASSERT_TRUE(client.Send(Client(true, 0x4003, kBanMac, 0x105)));
    // The number passed to ReadFrames is a total since the connection began, and the result holds
    // the frames from the first one on. A later call for more frames therefore still has the
    // earlier ones in front.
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
    // An unknown command is answered too, with status 1. The text starts at index 6, after the
    // status (4 bytes) and the count (2 bytes).
    const Bytes unknown = zf::tools::DefaultReplyPayload(0x0077);
    EXPECT_EQ(unknown[0], 1);
    EXPECT_EQ(std::string(unknown.begin() + 6, unknown.end()), "unknown command 0x0077");
}

TEST(MockServer, HostileInputIsReportedAndOtherClientsAreServed) {
    Server server;
    {
        // The inner scope closes the hostile connection. Only that end turns the last, incomplete
        // frame into a truncated one.
        RawClient hostile(server->Port());
        ASSERT_TRUE(hostile.Connected());
        Bytes junk = {'G', 'E', 'T', ' ', '/', 0x00, 0x01};
        // A V100 header claiming more than a send queue holds.
        const Bytes huge = {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
        // 7 bytes of text and markers plus 8 of the oversized header make the 15 garbage bytes
        // expected below. The Logout that follows takes 12, so the cut frame starts at offset 27.
        junk.insert(junk.end(), huge.begin(), huge.end());
        ASSERT_TRUE(hostile.Send(junk));
        ASSERT_TRUE(hostile.Send(Client(false, 0x0003, {7, 0, 0, 0})));
        // The answer proves that the server found its way back to the frame border after the
        // garbage and kept the connection open.
        ASSERT_EQ(hostile.ReadFrames(1).size(), 1u) << server.All();
        // A frame cut short by the end of the connection.
        ASSERT_TRUE(hostile.Send({0x01, 0x00, 0x02, 0x00, 0x25, 0x00, 0x00, 0x00, 0x03}));
    }
    ASSERT_TRUE(server->WaitForClientsEnded(1, kDeadlineMs));
    // One problem for the run of garbage and one for the cut frame. The valid Logout between them
    // adds none.
    EXPECT_EQ(server->Problems(), 2u) << server.All();
    EXPECT_TRUE(
        server.Printed("client 1: offset 0: garbage, 15 bytes skipped: 47 45 54 20 2f 00 01"))
        << server.All();
    EXPECT_TRUE(server.Printed("client 1: V100 Logout (0x0003) len 4: userId=7"));
    EXPECT_TRUE(server.Printed("client 1: offset 27: truncated frame, 9 bytes of 45"));

    // Clients are numbered in the order of their acceptance, so this one is printed as client 2.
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
    // The greeting arrives before the client has sent anything. Repeating ReadFrames(1) gives the
    // same first frame again, so it can be asked for once per check.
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
    // u32:7 becomes four little-endian bytes. The quoted text keeps its space and gets the count
    // 8.
    EXPECT_EQ(frames[1].payload, (Bytes{7, 0, 0, 0, 8, 0, 'h', 'i', ' ', 't', 'h', 'e', 'r', 'e'}));
    EXPECT_EQ(frames[2].command, 0x0011);

    ASSERT_TRUE(a.Send(Client(false, 0x0016, {1, 0, 0, 0})));
    // The start value -1 is neither an orderly end nor a socket error, so the check for 0 shows
    // that WaitForEnd has set it.
    int error = -1;
    ASSERT_TRUE(a.WaitForEnd(&error));
    EXPECT_EQ(error, 0);  // an orderly close

    RawClient b(server->Port());
    ASSERT_EQ(b.ReadFrames(1).size(), 1u);
    ASSERT_TRUE(b.Send(Client(false, 0x0003, {1, 0, 0, 0})));
    ASSERT_TRUE(b.WaitForEnd(&error));
    // The printed line is checked before the possible skip, so the rule itself is tested even
    // where the client sees an orderly end in place of a reset.
    EXPECT_TRUE(server.Printed("client 2: resetting (script line 6)")) << server.All();
    if (error == 0) GTEST_SKIP() << "this socket stack sends a FIN ahead of the reset (Wine)";
    EXPECT_EQ(error, zf::plat::kWsaConnReset);
}

TEST(MockServer, ScriptErrorsNameTheirLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    // Several values sit just past a limit: 3600001 ms is one more than an hour, 0x10000 one more
    // than a u16 holds, 256 one more than a u8, and -2147483649 one less than the smallest i32.
    // 4294967296 is 2 to the power of 32 and would become 0 if it were cut to 32 bits. The second
    // script shows that empty lines and comments count towards the line number.
    const Case cases[] = {
        {"on Login\n", "line 1: a rule reads: on TRIGGER [after MS] ACTION"},
        {"\n# fine\non Frobnicate reply\n", "line 3: unknown trigger 'Frobnicate'"},
        {"on any after soon reply\n", "line 1: after needs a number of milliseconds"},
        {"on any after 3600001 reply\n",
         "line 1: after needs a number of milliseconds from 0 to 3600000"},
        {"on any after 4294967296 reply\n", "line 1: after needs a number of milliseconds"},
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
        // A prefix match, because some messages continue after the part given in the table. The
        // line number and the first words are what a script's author relies on.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(MockServer, ScriptItemsAreLaidOutLittleEndian) {
    zf::tools::Script script;
    std::string error;
    // One item of each type, in one payload. The C++ escapes leave text:"a\"b" in the script, in
    // which the inner quote belongs to the text.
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
    // Numbers are stored low byte first: u16:0x0102 gives 02 01, and i64:-2 gives FE followed by
    // seven FF. The text has 3 characters after its u16 count, since the backslash is not part of
    // it. hex bytes keep the order in which they are written. The sum is 1 + 2 + 4 + 4 + 8 + 5 + 2
    // = 26 bytes.
    EXPECT_EQ(rule.payload,
              (Bytes{0xFF, 0x02, 0x01, 1,    0,    0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0,    'a',  '"',  'b',  0x0A, 0xFF}));
}

TEST(MockServer, DelayedActionsHoldUpNoOtherRequestOrClient) {
    Server server("on Login after 3600000 reply\n");
    RawClient waiting(server->Port());
    ASSERT_TRUE(waiting.Send(Client(false, 0x0002, Bytes(34, 0))));
    // Login must have been counted before the next request goes out. Otherwise the test would not
    // show that a request is answered while an earlier one is pending.
    ASSERT_TRUE(server->WaitForRequests(0x0002, 1, kDeadlineMs));
    // The same client and another one are answered while the hour runs.
    ASSERT_TRUE(waiting.Send(Client(false, 0x0003, kLogout)));
    RawClient other(server->Port());
    ASSERT_TRUE(other.Send(Client(false, 0x0003, kLogout)));
    ASSERT_EQ(other.ReadFrames(1).size(), 1u) << server.All();
    const std::vector<Frame>& frames = waiting.ReadFrames(1);
    ASSERT_EQ(frames.size(), 1u) << server.All();
    // The first frame this client receives answers its second request. The Login answer is still
    // an hour away, and the test ends without waiting for it.
    EXPECT_EQ(frames[0].command, 0x0003);
}

TEST(MockServer, ServesManyClientsAtOnceOnOneThread) {
    const std::size_t kClients = 200;
    // One thread is the default of the Server helper, so all 200 connections share a single loop.
    Server server;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.emplace_back(new RawClient(server->Port()));
        ASSERT_TRUE(clients.back()->Connected()) << i;
        ASSERT_TRUE(clients.back()->Send(Client(false, 0x0003, kLogout)));
    }
    // Answers are read after all clients have connected and sent. A server that handled one
    // connection to its end before taking the next would fail here.
    for (std::size_t i = 0; i < kClients; ++i) {
        ASSERT_EQ(clients[i]->ReadFrames(1).size(), 1u) << i;
    }
    EXPECT_EQ(server->RequestCount(0x0003), kClients);
    EXPECT_EQ(server->ClientsAccepted(), kClients);
    // All clients are still open at this point, so none may be counted as ended. Clearing the
    // vector closes them, and the wait below checks the other direction.
    EXPECT_EQ(server->ClientsEnded(), 0u);
    clients.clear();
    EXPECT_TRUE(server->WaitForClientsEnded(kClients, kDeadlineMs)) << server->ClientsEnded();
}

// Threads of one server, and servers beside it, share the port: the clients
// spread over them, and each server counts what its own threads served.
TEST(MockServer, ThreadsAndFurtherServersShareThePort) {
    MockLobbyServer::Options probe;
    probe.threads = 2;
    std::string error;
    // A trial start shows whether this platform lets listeners share a port. The temporary server
    // is destroyed at the end of the condition, before the real ones start. Any refusal other than
    // the expected one fails the test and is not hidden by the skip.
    if (!MockLobbyServer(probe).Start(&error)) {
        EXPECT_NE(error.find("cannot share a port"), std::string::npos) << error;
        GTEST_SKIP() << error;
    }
    const std::size_t kClients = 200;
    Server first("", 100000, 3);
    // The second server asks for the port that the first one was given, which also switches
    // sharePort on in the helper.
    Server second("", 100000, 1, first->Port());
    EXPECT_EQ(second->Port(), first->Port());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < kClients; ++i) {
        clients.emplace_back(new RawClient(first->Port()));
        ASSERT_TRUE(clients.back()->Send(Client(false, 0x0003, kLogout)));
    }
    for (std::size_t i = 0; i < kClients; ++i) {
        ASSERT_EQ(clients[i]->ReadFrames(1).size(), 1u) << i;
    }
    EXPECT_EQ(first->ClientsAccepted() + second->ClientsAccepted(), kClients);
    // With four listening threads and an even spread, the chance that 200 clients all miss the one
    // thread of the second server is 0.75 to the power of 200, which is practically zero.
    EXPECT_GT(second->ClientsAccepted(), 0u);
    // Each client sends exactly one Logout and has read its answer by now. Requests and clients
    // must therefore agree on each server separately, which would fail if a server counted the
    // other's work.
    EXPECT_EQ(first->RequestCount(0x0003), first->ClientsAccepted());
    EXPECT_EQ(second->RequestCount(0x0003), second->ClientsAccepted());
    clients.clear();
    EXPECT_TRUE(first->WaitForClientsEnded(first->ClientsAccepted(), kDeadlineMs));
}

TEST(MockServer, ShortLivedClientsThatResetAreAllAccountedFor) {
    const std::size_t kClients = 300;
    Server server;
    for (std::size_t i = 0; i < kClients; ++i) {
        RawClient client(server->Port());
        ASSERT_TRUE(client.Send(Client(false, 0x0003, kLogout)));
        // Reading the answer first makes sure that the request was served before the connection
        // ends, so a reset cannot take it away.
        ASSERT_EQ(client.ReadFrames(1).size(), 1u) << i;
        // This marks the socket; the reset itself goes out when client is destroyed at the end of
        // the loop body. Odd rounds close normally, which gives 150 of each kind.
        if (i % 2 == 0) client.ResetOnClose();  // half of them end with RST
    }
    EXPECT_TRUE(server->WaitForClientsEnded(kClients, kDeadlineMs)) << server->ClientsEnded();
    EXPECT_EQ(server->RequestCount(0x0003), kClients);
    // A reset between two frames is an ordinary end for the server and must not count as a
    // problem.
    EXPECT_EQ(server->Problems(), 0u) << server.All();
}

TEST(MockServer, ClientsOverTheLimitWaitUntilOneLeaves) {
    Server server("", 2);
    std::unique_ptr<RawClient> first(new RawClient(server->Port()));
    RawClient second(server->Port());
    // An answer proves that the server has accepted the client, which a completed connect does
    // not. After this loop both places are known to be taken.
    for (RawClient* c : {first.get(), &second}) {
        ASSERT_TRUE(c->Send(Client(false, 0x0003, kLogout)));
        ASSERT_EQ(c->ReadFrames(1).size(), 1u) << server.All();
    }
    RawClient third(server->Port());  // the kernel completes the connection
    ASSERT_TRUE(third.Connected());
    ASSERT_TRUE(third.Send(Client(false, 0x0003, kLogout)));
    // A request answered after the third connected: the loop has looked at
    // its sockets since, and still not taken the third.
    ASSERT_TRUE(second.Send(Client(false, 0x0003, kLogout)));
    // The total of two includes the answer from the loop above, so this waits for the one to the
    // new request.
    ASSERT_EQ(second.ReadFrames(2).size(), 2u);
    EXPECT_EQ(server->ClientsAccepted(), 2u);
    // Destroying the first client closes its connection and frees a place. The third one's request
    // was sent long before and is answered without being sent again.
    first.reset();
    ASSERT_EQ(third.ReadFrames(1).size(), 1u) << server.All();
    // The count is of all clients accepted so far, not of those connected now, so it rises to 3
    // under a limit of 2.
    EXPECT_EQ(server->ClientsAccepted(), 3u);
}

TEST(MockServer, DelayedActionsAreBoundedPerClient) {
    const std::size_t kBound = MockLobbyServer::kMaxDelayedPerClient;
    // With a delay of an hour none of the answers falls due during the test, so the number of
    // waiting actions can only grow until it meets the bound.
    Server server("on Logout after 3600000 reply\n");
    RawClient flooding(server->Port());
    Bytes frames;
    // 100 requests more than the bound are sent, so a server without the limit would count past
    // kBound.
    for (std::size_t i = 0; i < kBound + 100; ++i) {
        const Bytes frame = Client(false, 0x0003, kLogout);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(flooding.Send(frames));
    ASSERT_TRUE(server->WaitForRequests(0x0003, kBound, kDeadlineMs)) << server->RequestCount(3);
    // Another client is still served, and by then the first one's further
    // requests still wait in its socket, unread.
    RawClient other(server->Port());
    // Login is used because the script delays the answers to Logout alone, and because it leaves
    // the count of 0x0003 untouched.
    ASSERT_TRUE(other.Send(Client(false, 0x0002, Bytes(34, 0))));
    ASSERT_EQ(other.ReadFrames(1).size(), 1u) << server.All();
    // Exactly the bound: the last action that fits was still accepted, and the one after it was
    // not read.
    EXPECT_EQ(server->RequestCount(0x0003), kBound);
}

// A client that sends far ahead of its reading: answers beyond what the
// sockets hold wait (the server reads no more of it past kMaxPendingOutput)
// and every one arrives, in order, as it reads.
TEST(MockServer, ClientThatSendsFarAheadOfItsReadingLosesNothing) {
    // An answer has 23 bytes: a header of 8, the status of 4, a count of 2 and the 9 characters of
    // "Logout ok". The requests take 12 bytes each, 480000 in all.
    const std::size_t kRequests = 40000;  // about 900 KiB of answers
    Server server;
    RawClient client(server->Port());
    Bytes frames;
    for (std::size_t i = 0; i < kRequests; ++i) {
        const Bytes frame = Client(false, 0x0003, kLogout);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    bool sent = false;
    // Sending needs a thread of its own. Once the server stops reading, Send can block until
    // answers are taken off the connection, and that happens in the test's thread below. On one
    // thread the two would wait for each other.
    std::thread sender([&] { sent = client.Send(frames); });
    ASSERT_TRUE(server->WaitForRequests(0x0003, 1, kDeadlineMs));
    // The larger deadline allows for the amount of data. A failure here is not fatal, so the
    // thread is still joined; destroying a std::thread that was not joined ends the whole program.
    EXPECT_EQ(client.ReadFrames(kRequests, 4 * kDeadlineMs).size(), kRequests) << server.All();
    sender.join();
    // sent is a plain bool written by the other thread, so it may be read only after the join.
    EXPECT_TRUE(sent);
    EXPECT_EQ(server->RequestCount(0x0003), kRequests);
}

// Logout, Flush and Disconnect without waiting for the answers: the answers
// meet a closed socket, which is the client's orderly leave, not a failure;
// every request it sent is counted.
TEST(MockServer, ClientThatLeavesWithoutReadingItsAnswersClosedInOrder) {
    const int kClients = 20, kRequests = 50;
    Server server;
    ASSERT_TRUE(InitZeffram(nullptr));
    for (int i = 0; i < kClients; ++i) {
        CNetConnection connection;
        connection.SetServer("127.0.0.1", server->Port(), false);
        ASSERT_TRUE(connection.Connect());
        for (int r = 0; r < kRequests; ++r) connection.Logout(7);
        // Flush comes before Disconnect so that the queued requests are written out first. The
        // exact count of 20 * 50 = 1000 below depends on it.
        connection.Flush();
        connection.Disconnect();
    }
    // Each connection was destroyed at the end of its round, so none exists when the library is
    // shut down.
    UninitZeffram();
    EXPECT_TRUE(server->WaitForClientsEnded(kClients, kDeadlineMs));
    EXPECT_EQ(server->RequestCount(0x0003), static_cast<std::size_t>(kClients * kRequests));
    // Answers written to a socket that the client has closed must not show up as a failure in what
    // the server prints. The two words are searched for in all lines.
    EXPECT_FALSE(server.Printed("failed")) << server.All();
    EXPECT_FALSE(server.Printed("error")) << server.All();
}

// What one run of the tool leaves behind: its exit status and the two output streams as text.
struct ToolRun {
    int status;
    std::string out, err;
};

// Runs the tool inside the test process with string streams in place of the console. The program
// name goes in front because the tool expects its arguments as main receives them.
ToolRun MockServerCli(std::vector<std::string> args) {
    args.insert(args.begin(), "zeffram-mock-server");
    std::ostringstream out, err;
    const int status = zf::tools::RunMockServerCli(args, out, err);
    return {status, out.str(), err.str()};
}

// A port free a moment ago.
std::uint16_t FreePort() {
    int major = 0;
    zf::plat::NetStartup(&major);
    std::uint16_t port = 0;
    // Port 0 lets the system choose. The listening socket is closed at once and its number kept,
    // so that the tool can listen there itself. Start-up and clean-up of the socket library are
    // paired within the function.
    zf::plat::SocketClose(zf::plat::TcpListenLoopback(0, &port));
    zf::plat::NetCleanup();
    return port;
}

TEST(MockServerCli, QuietRunPrintsOnlyTheListeningLineAndTheSummary) {
    const std::uint16_t port = FreePort();
    // Filled in by the tool's thread and read after the join.
    ToolRun run{};
    std::thread tool([&] {
        // The tool stops by itself after two clients, so the thread ends without a signal from the
        // test.
        run = MockServerCli({"--port", std::to_string(port), "--exit-after", "2", "-q"});
    });
    {
        std::unique_ptr<RawClient> a;
        // The tool may not be listening yet, so connecting is repeated with a new client until it
        // succeeds. That is why a is a pointer. Refused attempts never reach the tool and do not
        // disturb its count of two clients.
        ASSERT_TRUE(zf::test::WaitUntil([&] {
            a.reset(new RawClient(port));
            return a->Connected();
        }));
        // A known and an unknown command in one piece. The summary lists the first by name and the
        // second by its code.
        Bytes two = Client(false, 0x0002, Bytes(34, 0));
        const Bytes unknown = Client(false, 0x0077, {});
        two.insert(two.end(), unknown.begin(), unknown.end());
        ASSERT_TRUE(a->Send(two));
        ASSERT_EQ(a->ReadFrames(2).size(), 2u);
        RawClient b(port);
        ASSERT_TRUE(b.Send(Client(false, 0x0002, Bytes(34, 0))));
        ASSERT_EQ(b.ReadFrames(1).size(), 1u);
    }
    // Both clients have left with the scope above, so the tool has seen its two clients end and
    // the join can return.
    tool.join();
    EXPECT_EQ(run.status, 0) << run.err;
    // The output is compared as a whole, which proves that -q leaves out the lines for single
    // requests. Two Login requests and one 0x0077 give the total of 3.
    EXPECT_EQ(run.out, "listening on 127.0.0.1:" + std::to_string(port) +
                           "\nrequests Login 2\nrequests 0x0077 1\nrequests total 3\n"
                           "clients total 2\n");
    EXPECT_EQ(run.err, "");
}

TEST(MockServerCli, BadArgumentsAndUnusableAddressesAreExplained) {
    zf::test::ScratchDir dir;
    const std::string bigDelay = dir.File("delay.txt");
    zf::test::WriteFileBytes(bigDelay, "on any after 99999999 reply\n");
    int major = 0;
    // The test opens sockets of its own before the tool runs, so the socket library has to be
    // started here as well.
    zf::plat::NetStartup(&major);
    std::uint16_t taken = 0;
    // This socket keeps its port occupied until the loop over the cases is done; the last entry of
    // the table tries to listen on the same port.
    const zf::plat::Socket holder = zf::plat::TcpListenLoopback(0, &taken);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 2 stands for arguments or scripts that are wrong in themselves, status 1 for files
    // and addresses that cannot be used. The expected text is a prefix. Where it ends with a
    // newline, the message must end there too, as for a single mistyped option.
    const Case cases[] = {
        {{"--bind", "::1::2"}, 2, "error: --bind: '::1::2' is not an IPv6 address such as ::1"},
        {{"--bind", "127.0.0.1:7000"},
         2,
         "error: --bind: '127.0.0.1:7000' is not an IPv6 address such as ::1"},
        {{"--bind", "127.1"}, 2, "error: --bind: '127.1' is not an IPv4 address"},
        {{"--max-clients", "0"}, 2, "error: --max-clients"},
        {{"--frobnicate"},
         2,
         "error: unknown option '--frobnicate'\ntry 'zeffram-mock-server --help'\n"},
        {{"--prot", "7001"}, 2, "error: unknown option '--prot' (did you mean --port?)\n"},
        {{"--port", "7001x"}, 2, "error: --port: '7001x' is not an integer 0..65535\n"},
        {{"7001"}, 2, "error: unexpected argument '7001' (this program takes only options)\n"},
        {{"--script", dir.Path().string()},
         1,
         "error: cannot read " + dir.Path().string() + ": is a directory"},
        {{"--script", dir.File("missing")}, 1, "error: cannot read " + dir.File("missing") + ": "},
        // A fault in the script: no pointer to the help.
        {{"--script", bigDelay},
         2,
         "error: " + bigDelay +
             ": line 1: after needs a number of milliseconds from 0 to 3600000\n"},
        {{"--port", std::to_string(taken)},
         1,
         "error: cannot listen on 127.0.0.1:" + std::to_string(taken) +
             ": 10048 address already in use"},
    };
    // The fixed cases are copied into a vector because the next ones depend on what the machine
    // supports.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(
        {{"--exit-after", "-1"}, 2, "error: --exit-after: '-1' is not an integer 0..1000000000"});
    // An IPv6 address is listened on and described as a client writes it.
    std::uint16_t taken6 = 0;
    const zf::plat::Socket holder6 = zf::plat::TcpListenLoopbackIPv6(0, &taken6);
    // Without IPv6 no socket is obtained, and the two cases are left out rather than failed.
    if (holder6 != zf::plat::kInvalidSocket) {
        // Both spellings are accepted on the command line, and both appear with brackets in the
        // message, which keeps the address apart from the port.
        for (const char* bind : {"::1", "[::1]"}) {
            all.push_back({{"--bind", bind, "--port", std::to_string(taken6)},
                           1,
                           "error: cannot listen on [::1]:" + std::to_string(taken6) +
                               ": 10048 address already in use"});
        }
    }
    // A script that is a named pipe nobody writes to would block for ever.
    const std::string fifo = dir.File("fifo");
    // The case is added only where a named pipe can be created. The tool has to refuse it by its
    // type, since opening it for reading would wait for a writer and the test would hang.
    if (zf::test::MakeNamedPipe(fifo)) {
        all.push_back({{"--script", fifo}, 1, "error: cannot read " + fifo + ": is a named pipe"});
    }
    for (const Case& c : all) {
        // Some cases have a single argument, so the second is looked up only when it exists.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const ToolRun run = MockServerCli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        // The help text cannot cure a missing file or a faulty script, so no hint to it may appear
        // for these cases.
        if (c.args[0] == "--script") {
            EXPECT_EQ(run.err.find("try "), std::string::npos) << run.err;
        }
    }
    zf::plat::SocketClose(holder);
    // The IPv6 socket may not exist. Both sockets are closed before the clean-up that matches
    // NetStartup above.
    if (holder6 != zf::plat::kInvalidSocket) zf::plat::SocketClose(holder6);
    zf::plat::NetCleanup();
}

}  // namespace
