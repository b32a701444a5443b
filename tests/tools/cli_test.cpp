// The command-line client, run in this process: argument errors and help,
// the request table against the catalogue, connect against the mock server
// (directly and through a SOCKS5 relay), decode, and the demo end to end.
#include "tools/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/catalogue.h"
#include "support/scratch_dir.h"
#include "support/socks5_relay.h"
#include "support/test_os.h"
#include "tools/cli_requests.h"
#include "tools/mock_server.h"
#include "zeffram/version.h"

namespace {

using zf::tools::Bytes;
using zf::tools::MockLobbyServer;

// What one run of the client leaves behind: the exit status and the full text of both streams,
// kept apart so that a test can say on which of them a message belongs.
struct CliRun {
    int status;
    std::string out, err;
};

// Runs the client inside the test process. The program name goes in front because RunCli takes the
// arguments as main would, so callers write just what follows it. Standard input is not captured:
// a run that prompts or reads request lines takes them from std::cin, which TypedInput replaces.
CliRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "zeffram-cli");
    std::ostringstream out, err;
    const int status = zf::tools::RunCli(args, out, err);
    return {status, out.str(), err.str()};
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Files for one test, in a scratch directory removed at its end.
class Files {
  public:
    // Creates the file, empty when no content is given, and returns its full path for use as an
    // argument. The file lasts as long as this object, so Files has to outlive the runs that use
    // the path.
    std::string Make(const std::string& name, const std::string& content = std::string()) {
        const std::string path = m_dir.File(name);
        zf::test::WriteFileBytes(path, content);
        return path;
    }
    // Names a file without creating it, for files that the client must create itself or that must
    // be missing. An empty name stands for the scratch directory, which the "is a directory" cases
    // rely on.
    std::string Path(const std::string& name) const { return m_dir.File(name); }

  private:
    zf::test::ScratchDir m_dir;
};

std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A port on which nobody listens (on 127.0.0.1, or ::1).
std::uint16_t ClosedPort(bool ipv6 = false) {
    // The network layer is started and cleaned up here as a pair, because a test may call this
    // before any server or client has started it.
    int major = 0;
    zf::plat::NetStartup(&major);
    std::uint16_t port = 0;
    // Asking for port 0 makes the system pick a free one. Closing the listener straight away
    // leaves a port number that is valid in an address but has nobody behind it, so a connect is
    // refused.
    const zf::plat::Socket s =
        ipv6 ? zf::plat::TcpListenLoopbackIPv6(0, &port) : zf::plat::TcpListenLoopback(0, &port);
    zf::plat::SocketClose(s);
    zf::plat::NetCleanup();
    return port;
}

// Status 2 is kept for wrong arguments; a well-formed command that fails later gives 1. Each row
// must therefore be turned down while the arguments are read, and the error stream must hold the
// message and one line of advice.
TEST(Cli, ArgumentErrorsAreOneLineAndExitWithTwo) {
    Files files;
    // The password file really exists, so the rows that use it are refused for their combination
    // of options and not because the file cannot be read.
    const std::string secret = files.Make("secret", "pw");
    // The numeric rows sit just outside a limit: port 65536 is one above 65535, 256 is one above
    // the largest byte, 2147483648 is 2^31 and 4294967296 is 2^32. Others give a number with a
    // tail, such as 12x, or options that exclude or need one another, such as a user without a
    // SOCKS5 proxy.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"connect"},
        {"connect", "localhost"},
        {"connect", "localhost:0"},
        {"connect", "localhost:65536", "get-client-ver"},
        {"connect", "127.0.0.1:4000", "login", "alice"},
        {"connect", "127.0.0.1:4000", "log-in"},
        {"connect", "127.0.0.1:4000", "leav-seat", "1", "256", "3"},
        {"connect", "127.0.0.1:4000", "leav-seat", "-1", "2", "3"},
        {"connect", "127.0.0.1:4000", "ban-mac", "1", "ab", "2147483648"},
        {"connect", "127.0.0.1:4000", "get-game-list", "12x"},
        {"connect", "--heartbeat", "soon", "127.0.0.1:4000"},
        {"connect", "--heartbeat", "0", "127.0.0.1:4000"},
        {"connect", "--pacing", "fast", "127.0.0.1:4000"},
        {"connect", "--connect-timeout", "0", "127.0.0.1:4000"},
        {"connect", "--heartbeat-interval", "4294967296", "127.0.0.1:4000"},
        {"connect", "--socks4", "a:1", "--socks5", "b:2", "127.0.0.1:4000"},
        {"connect", "--socks5", "nowhere", "127.0.0.1:4000"},
        {"connect", "--user", "alice", "--password-file", secret, "127.0.0.1:4000"},
        {"connect", "--socks5", "a:1", "--user", "alice", "127.0.0.1:4000"},
        {"connect", "--socks5", "a:1", "--password", "pw", "127.0.0.1:4000"},
        {"connect", "--socks5", "a:1", "--user", "alice", "--password", "x", "--password-file",
         secret, "127.0.0.1:4000"},
        {"connect", "--socks4", "a:1", "--user", "alice", "--password-file", secret,
         "127.0.0.1:4000"},
        {"decode"},
        {"decode", "a", "b"},
        {"demo", "--socks4", "a:1"},
        {"demo", "--user", "alice"},
    };
    for (const std::vector<std::string>& args : cases) {
        // The arguments are joined for the trace, so that a failure names the row of the table
        // that caused it.
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        // Searching backwards from position 0 can match at the very start alone, so this means
        // "begins with". The same idiom is used throughout these tests.
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
        // The error, then where the help is: two lines.
        const std::size_t second = run.err.find('\n') + 1;
        // The prefix has 17 characters, the blank after zeffram-cli included. If there were no
        // newline, find would give npos, adding 1 would wrap it to 0, and the comparison would
        // meet "error: " and fail, so a one-line message does not slip through.
        EXPECT_EQ(run.err.compare(second, 17, "try 'zeffram-cli "), 0) << run.err;
        // The next newline has to be the last character of the stream, which rules out a third
        // line as well as a second line that is not ended.
        EXPECT_EQ(run.err.find('\n', second), run.err.size() - 1) << run.err;
    }
}

// Exit status and the first line of the error stream (or the output) for
// the argument forms a user gets wrong first.
TEST(Cli, ExitStatusAndMessages) {
    // Rows with status 2 are wrong arguments, rows with 1 are sound arguments whose work failed.
    // Secrets count on both sides: an unset environment variable or an empty first line gives 2,
    // while a path that cannot be read gives 1.
    Files files;
    const std::string dir = files.Path("");
    // The file is not empty, but its first line is, and a secret is taken from the first line.
    const std::string empty = files.Make("empty", "\n");
    // Both addresses are well formed and lead to closed ports. A row with sound arguments
    // therefore gets as far as the connect and ends there with a refusal, with no server needed; a
    // row with a bad argument must stop before "connecting to" is printed.
    const std::string lobby = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string lobby6 = "[::1]:" + std::to_string(ClosedPort(true));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // what the error stream begins with
        std::string out;  // what the output begins with
    };
    // 10061 is the Winsock number for a refused connection. The expected text does not depend on
    // the platform, so a client built elsewhere has to report the same number.
    const std::string refused = ": socket error 10061 connection refused\n";
    const std::string help = "try 'zeffram-cli connect --help'\n";
    // The texts are beginnings, not whole streams, so a row may stop where the rest does not
    // matter. The rows on secrets start with "error: " and not with "connecting to", which pins
    // down that every secret is resolved before the connection is tried.
    const Case cases[] = {
        {{},
         2,
         "error: a subcommand is required: connect, decode, demo\ntry 'zeffram-cli --help'\n",
         ""},
        {{"--bogus"}, 2, "error: a subcommand is required: connect, decode, demo\n", ""},
        {{"conect", "x"}, 2, "error: unknown subcommand 'conect' (did you mean connect?)\n", ""},
        {{"frobnicate"},
         2,
         "error: unknown subcommand 'frobnicate' (one of connect, decode, demo)\n",
         ""},
        {{"--version"}, 0, "", "zeffram-cli " ZEFFRAM_VERSION_STRING "\n"},
        {{"connect", "--bogus", lobby, "get-client-ver"},
         2,
         "error: unknown option '--bogus'\n" + help,
         ""},
        {{"connect", lobby, "--wiat", "100", "get-client-ver"},
         2,
         "error: unknown option '--wiat' (did you mean --wait?)\n" + help,
         ""},
        {{"connect", lobby, "--wait", "10x", "get-client-ver"},
         2,
         "error: --wait: '10x' is not an integer 0..3600000\n" + help,
         ""},
        {{"connect", lobby, "logn", "a", "b", "c"},
         2,
         "error: unknown request 'logn' (did you mean login?)\n" + help,
         ""},
        {{"connect", lobby, "get-gme-list", "1"},
         2,
         "error: unknown request 'get-gme-list' (did you mean get_game_list?)\n",
         ""},
        {{"connect", "-v", "-q", lobby, "get-client-ver"},
         2,
         "error: --quiet excludes --verbose",
         ""},
        {{"decode", "--bogus", "x.log"}, 2, "error: unknown option '--bogus'\n", ""},
        {{"decode", "a", "b"},
         2,
         "error: unexpected argument 'b'\ntry 'zeffram-cli decode --help'\n",
         ""},
        {{"demo", "extra"},
         2,
         "error: unexpected argument 'extra'\ntry 'zeffram-cli demo --help'\n",
         ""},
        {{"connect", "localhost", "get-client-ver"},
         2,
         "error: 'localhost' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT with a "
         "port 1..65535\n",
         ""},
        {{"connect", "::1:4000", "get-client-ver"},
         2,
         "error: '::1:4000' is not an address: write an IPv6 address in brackets, [IPV6]:PORT\n",
         ""},
        {{"connect", "[localhost]:4000", "get-client-ver"},
         2,
         "error: '[localhost]:4000' is not an address: HOST:PORT, lobby://HOST:PORT or "
         "[IPV6]:PORT with a port 1..65535\n",
         ""},
        {{"connect", "[::1]4000", "get-client-ver"},
         2,
         "error: '[::1]4000' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT "
         "with a port 1..65535\n",
         ""},
        {{"connect", "[::1]:0", "get-client-ver"},
         2,
         "error: '[::1]:0' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT with "
         "a port 1..65535\n",
         ""},
        {{"connect", "http://127.0.0.1:4000", "get-client-ver"},
         2,
         "error: 'http://127.0.0.1:4000' has the scheme 'http://': only lobby:// is understood\n",
         ""},
        {{"connect", "--socks5", "::1:1080", lobby, "get-client-ver"},
         2,
         "error: --socks5: '::1:1080' is not an address: write an IPv6 address in brackets, "
         "[IPV6]:PORT\n",
         ""},
        // IPv6 literals in brackets: dialed over IPv6, as the server or the proxy.
        {{"connect", lobby6, "get-client-ver"},
         1,
         "connecting to the lobby server " + lobby6 + "\nerror: cannot connect to " + lobby6 +
             refused,
         ""},
        {{"connect", "lobby://" + lobby6, "get-client-ver"},
         1,
         "connecting to the lobby server " + lobby6 + "\nerror: cannot connect to " + lobby6 +
             refused,
         ""},
        {{"connect", "--socks5", lobby6, "127.0.0.1:4000", "get-client-ver"},
         1,
         "proxy: SOCKS5 " + lobby6 +
             "\nconnecting to the lobby server 127.0.0.1:4000 through "
             "the SOCKS5 proxy " +
             lobby6 + "\nerror: cannot connect to " + lobby6 + refused,
         ""},
        {{"connect", "--socks4", lobby, "[::1]:4000", "get-client-ver"},
         1,
         "proxy: SOCKS4 " + lobby +
             "\nconnecting to the lobby server [::1]:4000 through the "
             "SOCKS4 proxy " +
             lobby + "\nerror: the SOCKS4 proxy " + lobby +
             " cannot carry the IPv6 address [::1]:4000 (SOCKS5 can)\n",
         ""},
        {{"connect", lobby, "login", "alice", "env:ZEFFRAM_TEST_NOT_SET", "x"},
         2,
         "error: login PASSWORD: the environment variable ZEFFRAM_TEST_NOT_SET is not set\n",
         ""},
        {{"connect", lobby, "login", "alice", "evn:HOME", "x"},
         2,
         "error: login PASSWORD: unknown source 'evn:' (did you mean env:?); give -, env:NAME, "
         "file:PATH or pass:TEXT",
         ""},
        {{"connect", lobby, "login", "alice", "file:" + empty, "x"},
         2,
         "error: login PASSWORD: the first line of " + empty +
             " is empty (for an empty secret, give pass: with nothing after it)\n",
         ""},
        {{"connect", lobby, "access-bank", "1", "2", "file:" + dir},
         1,
         "error: access_bank PASSWORD: cannot read " + dir + ": is a directory\n",
         ""},
        {{"connect", "--socks5", lobby, "--user", "u", "--password-file", dir, lobby,
          "get-client-ver"},
         1,
         "error: --password-file: cannot read " + dir + ": is a directory\n",
         ""},
        {{"connect", lobby, "get-client-ver"},
         1,
         "connecting to the lobby server " + lobby + "\nerror: cannot connect to " + lobby +
             refused,
         ""},
        // One address syntax; options anywhere, also after the requests.
        {{"connect", "lobby://" + lobby, "get_client_ver", "--heartbeat", "100"},
         1,
         "connecting to the lobby server " + lobby + "\nerror: cannot connect to " + lobby +
             refused,
         ""},
        {{"connect", lobby, "get-client-ver", "-q"},
         1,
         "error: cannot connect to " + lobby + refused,
         ""},
        {{"-q", "connect", lobby, "get-client-ver"},
         1,
         "error: cannot connect to " + lobby + refused,
         ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        // An empty expected text matches any stream. The --version row, for instance, does not
        // prove that the error stream is empty; it checks the output alone.
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    }
}

// What the prompt of a "-" secret reads, in place of the terminal.
class TypedInput {
  public:
    // Members are initialised in the order of their declaration, so m_in must stay declared before
    // m_saved: its buffer is handed to std::cin while m_saved receives the old one. The swap
    // affects the whole process, so objects that overlap in time must be destroyed in reverse
    // order.
    explicit TypedInput(const std::string& text)
        : m_in(text), m_saved(std::cin.rdbuf(m_in.rdbuf())) {}
    // The old buffer has to go back before m_in is destroyed, or std::cin would keep a pointer to
    // a dead buffer. Clearing the state removes the end-of-file mark that a run may have left, so
    // later tests can read again.
    ~TypedInput() {
        std::cin.rdbuf(m_saved);
        std::cin.clear();
    }

  private:
    std::istringstream m_in;
    // Not owned: it belongs to std::cin, or to an outer TypedInput, and is merely kept to be put
    // back.
    std::streambuf* m_saved;
};

TEST(Cli, APromptThatGetsNothingIsAnArgumentError) {
    const std::string lobby = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string lobby6 = "[::1]:" + std::to_string(ClosedPort(true));
    struct Case {
        std::string typed;
        std::string err;
    };
    // Two ways of giving nothing are told apart: no input at all ends the stream at the prompt,
    // while a lone newline is an answer that happens to be empty. The newline after the prompt
    // comes from the client, since redirected input is not echoed.
    const Case cases[] = {
        {"",
         "login PASSWORD: \nerror: login PASSWORD: the input ended at the prompt; type it at a "
         "terminal, or give env:NAME, file:PATH or pass:TEXT\n"},
        {"\n",
         "login PASSWORD: \nerror: login PASSWORD: nothing was typed (for an empty secret, "
         "give pass: with nothing after it)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The object lives for one pass of the loop, so each row starts with fresh input and
        // std::cin is restored before the next.
        TypedInput input(c.typed);
        const CliRun run = Cli({"connect", lobby, "login", "alice", "-", "-"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
    // A typed secret goes on to the connection (which is refused here).
    TypedInput input("s1\ns2\n");
    const CliRun run = Cli({"connect", lobby, "login", "alice", "-", "-"});
    // Status 1 in place of 2 shows that both secrets were accepted and that the run failed at the
    // closed port.
    EXPECT_EQ(run.status, 1) << run.err;
    // The second prompt is followed directly by the connect message, so nothing else is asked or
    // reported between them.
    EXPECT_TRUE(Has(run.err, "login SECOND_PASSWORD: \nconnecting to")) << run.err;
}

// Help is a success: status 0, the text on the output and nothing on the error stream. It also
// wins over other arguments, as in the row that has an address but no request.
TEST(Cli, EverySubcommandHasHelp) {
    const std::vector<std::vector<std::string>> cases = {{"--help"},
                                                         {"connect", "--help"},
                                                         {"connect", "127.0.0.1:1", "--help"},
                                                         {"decode", "--help"},
                                                         {"demo", "-h"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.back());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(Has(run.out, "Usage:")) << run.out;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
    const std::string connect = Cli({"connect", "--help"}).out;
    EXPECT_TRUE(Has(connect, "--password-file")) << connect;
    // Each request with the code of the reply it waits for.
    const std::size_t sit = connect.find("\n  sit_seat TABLE SECOND THIRD FOURTH TEXT ");
    ASSERT_NE(sit, std::string::npos) << connect;
    // The match starts at the newline before the entry, so sit + 1 is the first character of the
    // line, and the length stops short of the newline that ends it.
    const std::string line = connect.substr(sit + 1, connect.find('\n', sit + 1) - sit - 1);
    // The suffix is 9 characters long: a blank, two brackets and the six of 0x0008. Taking it from
    // the end of the line leaves the width of the columns open.
    EXPECT_EQ(line.substr(line.size() - 9), " [0x0008]") << line;
    EXPECT_TRUE(Has(connect, "the command line is visible to other users")) << connect;
}

// The request names are those of the C and Python functions; the earlier
// names still reach the short overloads.
TEST(Cli, EveryCatalogueRequestHasItsCliRequestUnderBothNames) {
    // Walking the catalogue means that a request added there without an entry for the command line
    // fails here. The lookup goes from the method to its derived name and on to the entry, which
    // must agree on method and code.
    for (const zf::req::Command& command : zf::req::kCatalogue) {
        SCOPED_TRACE(command.method);
        const zf::tools::CliRequest* request =
            zf::tools::FindCliRequest(zf::tools::CliName(command.method));
        ASSERT_NE(request, nullptr);
        EXPECT_STREQ(request->method, command.method);
        EXPECT_EQ(request->code, command.code);
        // The entry's own name has to lead back to the same object, so the pointers are compared:
        // two entries sharing a name would show up as a mismatch.
        EXPECT_EQ(zf::tools::FindCliRequest(request->name), request);
    }
    // The names of C and Python; hyphens and the earlier spellings still work.
    const std::pair<const char*, const char*> names[] = {
        {"UnBindHardwareId", "unbind_hardware_id"},
        {"SendHeartBeat", "send_heartbeat"},
        {"LeavSeat", "leav_seat"},
        {"GetClientVer", "get_client_ver"},
    };
    // The derived names do not simply split at each capital: UnBind becomes unbind and HeartBeat
    // becomes heartbeat, while LeavSeat keeps its spelling.
    for (const auto& n : names) EXPECT_EQ(zf::tools::CliName(n.first), n.second);
    // These spellings include the plain split at capitals, un-bind and heart-beat, which CliName
    // does not produce. They need aliases, and each must end at the same method as the derived
    // name.
    const char* const aliases[][2] = {{"un-bind-hardware-id", "UnBindHardwareId"},
                                      {"unbind-hardware-id", "UnBindHardwareId"},
                                      {"send-heart-beat", "SendHeartBeat"},
                                      {"send_heart_beat", "SendHeartBeat"},
                                      {"leav-seat", "LeavSeat"}};
    for (const auto& alias : aliases) {
        const zf::tools::CliRequest* request = zf::tools::FindCliRequest(alias[0]);
        ASSERT_NE(request, nullptr) << alias[0];
        EXPECT_STREQ(request->method, alias[1]);
    }
    // The lookup is exact: one letter too many finds nothing. Suggestions for misspelt names are
    // made elsewhere, in the error message.
    EXPECT_EQ(zf::tools::FindCliRequest("send_heartbeats"), nullptr);
    // The long form of the bank request has an entry of its own, told from access_bank by its name
    // and its seven parameters. Hyphens work for it too and give the same object.
    const zf::tools::CliRequest* full = zf::tools::FindCliRequest("access_bank_full");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->params.size(), 7u);
    EXPECT_EQ(zf::tools::FindCliRequest("access-bank-full"), full);
}

// The help text carries two compact lists besides the usage lines: aliases as old=new, and secrets
// as request:PARAMETER. The blanks around the searched parts make sure that whole entries match
// and not the tail of a longer one.
TEST(Cli, RequestHelpNamesUsageCodeDocAliasesAndSecrets) {
    const std::string help = zf::tools::CliRequestHelp();
    EXPECT_TRUE(Has(help, "\n  leav_seat TABLE SECOND THIRD ")) << help;
    EXPECT_TRUE(Has(help, "[0x0009]\n      Leaves a seat.\n")) << help;
    EXPECT_TRUE(Has(help, " leav-seat=leav_seat ")) << help;
    EXPECT_TRUE(Has(help, " unbind_hardware_id:SECOND ")) << help;
}

// Requests follow one another without a separator, so the parser must take as many words as each
// request has parameters. Here 11 words split into login with 3, bank-transport with 2 and ban-mac
// with 3 arguments, and a wrong count would make a value look like a request name.
TEST(Cli, RequestWordsBecomeArguments) {
    std::vector<zf::tools::QueuedRequest> requests;
    std::string error;
    ASSERT_TRUE(zf::tools::ParseCliRequests(
        {"login", "alice", "s1", "s2", "bank-transport", "0x10", "-5", "ban-mac", "1", "t", "-1"},
        &requests, &error))
        << error;
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_STREQ(requests[0].request->method, "Login");
    EXPECT_EQ(requests[0].args[0].shown, "alice");
    EXPECT_EQ(requests[0].args[1].shown, "***");  // digested texts are never shown
    // Numbers may be written in hexadecimal: 0x10 is 16.
    EXPECT_EQ(requests[1].args[0].number, 16u);
    // The number field is compared as unsigned above, so a negative argument is brought back by a
    // cast to a signed type: -5 here as a wide integer, and -1 below as a 32-bit one.
    EXPECT_EQ(static_cast<long long>(requests[1].args[1].number), -5);
    EXPECT_EQ(static_cast<std::int32_t>(requests[2].args[2].number), -1);
}

// Follows one session from three sides: what the client prints, what the server counted, and what
// decode makes of the log. The log is decoded by a second run, after the first has ended and
// released the file.
TEST(Cli, ConnectPrintsTheRepliesAndItsLogDecodes) {
    MockLobbyServer::Options options;
    MockLobbyServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    Files files;
    const std::string log = files.Path("connect.log");
    const CliRun run = Cli({"connect", "-v", "--log", log, "--wait", "20000",
                            "127.0.0.1:" + std::to_string(server.Port()), "login", "alice", "s1",
                            "s2", "get-server-list", "1", "ban-mac", "7", "00-11", "-1"});
    // Status 0 needs a reply to each request within the wait. The 20 seconds are a ceiling for a
    // loaded machine; a run ends once the replies are in.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "-> login(alice, ***, ***)")) << run.err;
    // The payload reads as status 00 00 00 00, then the count 08 00, which is 8 with the low byte
    // first, then the 8 bytes of "Login ok": 4 + 2 + 8 = 14, the length shown. "BanMac ok" has 9
    // bytes, hence 15 below.
    EXPECT_TRUE(Has(run.out,
                    "<- Login (0x0002) len 14: 00 00 00 00 08 00 4c 6f 67 69 6e 20 6f 6b "
                    "| status=0 text=\"Login ok\""))
        << run.out;
    EXPECT_TRUE(Has(run.out, "<- BanMac (0x4003) len 15:")) << run.out;
    EXPECT_TRUE(Has(run.err, "debug: send cmd is 2,")) << run.err;
    EXPECT_TRUE(Has(run.err, "closed: 3 requests, 3 frames received")) << run.err;
    // The first secret may appear in neither stream, although -v prints the requests and debug
    // lines.
    EXPECT_FALSE(Has(run.out + run.err, "s1")) << run.out;
    EXPECT_EQ(server.RequestCount(0x0002), 1u);
    EXPECT_EQ(server.RequestCount(0x4003), 1u);

    const CliRun decoded = Cli({"decode", log});
    EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    // The log keeps the frame's full length of 39 but not the digests of the secrets, so decode
    // can walk from frame to frame and shows "redacted" in their place.
    EXPECT_TRUE(Has(decoded.out,
                    "offset 0: V100 Login (0x0002) len 39: user=\"alice\" "
                    "password=redacted secondPassword=redacted"))
        << decoded.out;
    EXPECT_TRUE(Has(decoded.out, "V110 BanMac (0x4003) seq ")) << decoded.out;
    // The session sent 3 frames and received 3, and the log holds 3 in all beginning with Login:
    // it records what the client sent, not the replies.
    EXPECT_TRUE(Has(decoded.out, "3 frames, 0 problems")) << decoded.out;
}

// A bracketed IPv6 literal reaches a mock server that listens on ::1.
TEST(Cli, ConnectReachesAServerOnTheIPv6Loopback) {
    MockLobbyServer::Options options;
    std::string error;
    // The listening address goes into the options before the server is built, since the server
    // receives them in its constructor.
    ASSERT_TRUE(zf::tools::ParseListenAddress("::1", &options.address, &error)) << error;
    MockLobbyServer server(options);
    // A machine without IPv6 cannot listen on ::1. That says nothing about the client, so the test
    // is skipped and not failed.
    if (!server.Start(&error)) GTEST_SKIP() << "no IPv6 loopback here: " << error;
    const std::string lobby = "[::1]:" + std::to_string(server.Port());
    for (const std::string& address : {lobby, "lobby://" + lobby}) {
        SCOPED_TRACE(address);
        const CliRun run = Cli({"connect", "--wait", "20000", address, "get-client-ver"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(Has(run.err, "connecting to the lobby server " + lobby)) << run.err;
        EXPECT_TRUE(Has(run.out, "<- GetClientVer (0x001C)")) << run.out;
    }
    // One request from each pass of the loop, counted by the same server.
    EXPECT_EQ(server.RequestCount(0x001C), 2u);
}

TEST(Cli, ConnectVerbosePrintsTheStatisticsAtTheEnd) {
    MockLobbyServer::Options options;
    MockLobbyServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    // Replies: u32 status, u16 count and "<Method> ok", in an 8-byte header.
    const CliRun run = Cli({"connect", "-v", address, "get-client-ver", "get-game-list", "1"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Each frame has an 8-byte header. Sent: 8 + 0 for get-client-ver and 8 + 4 for get-game-list,
    // 20 in all. Received: 8 + 4 + 2 + 15 for "GetClientVer ok" and 8 + 4 + 2 + 14 for
    // "GetGameList ok", 29 + 28 = 57. The text stops before the largest queue size, which is not
    // pinned down.
    EXPECT_TRUE(Has(run.err,
                    "statistics: sent 2 frames (20 bytes), received 2 frames (57 bytes), "
                    "0 refused, queued 0 bytes (most "))
        << run.err;
    EXPECT_TRUE(Has(run.err, "1 connect, 0 resets, last frame ")) << run.err;

    // The same kind of session without -v must not print the statistics on either stream.
    const CliRun plain = Cli({"connect", address, "get-client-ver"});
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_FALSE(Has(plain.out + plain.err, "statistics:")) << plain.err;
}

// A mock server running a script, for connect.
class ScriptedLobby {
  public:
    // The script is parsed into the options first and the server is built from them, which is why
    // the server is held by pointer. EXPECT is used because the ASSERT macros return from the
    // function, which a constructor does not allow; after a failure the test goes on.
    explicit ScriptedLobby(const std::string& script) {
        MockLobbyServer::Options options;
        std::string error;
        EXPECT_TRUE(zf::tools::ParseScript(script, &options.script, &error)) << error;
        m_server.reset(new MockLobbyServer(options));
        EXPECT_TRUE(m_server->Start(&error)) << error;
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_server->Port()); }

  private:
    std::unique_ptr<MockLobbyServer> m_server;
};

// A traffic log whose writes fail (a full device) stops; the session still
// gets its replies, and the CLI says that the log stopped and exits with 1.
TEST(Cli, ConnectReportsATrafficLogThatStopped) {
    // /dev/full can be opened like any file, but each write to it fails as on a full disk. Systems
    // without it skip the test.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    MockLobbyServer::Options options;
    MockLobbyServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const CliRun run = Cli({"connect", "--log", "/dev/full", "--wait", "20000",
                            "127.0.0.1:" + std::to_string(server.Port()), "get-client-ver"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "error: the traffic log /dev/full stopped: ")) << run.err;
    // The server did get the request, so the failing log did not keep the session from doing its
    // work; the status reports the log alone.
    EXPECT_EQ(server.RequestCount(0x001C), 1u);
}

TEST(Cli, ConnectWaitsForTheReplyOfEachRequestsCode) {
    // A greeting first: it is printed but answers nothing.
    ScriptedLobby lobby("on connect send v100 0x0101 text:welcome\non Logout ignore\n");
    // The greeting arrives ahead of the reply to login. If any frame counted as an answer, the
    // client could stop before the login reply came, and the checks below would miss it.
    const CliRun run =
        Cli({"connect", "--wait", "20000", lobby.Address(), "login", "alice", "s1", "s2"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The payload is a 2-byte count and the 7 letters of "welcome", 9 in all. A code without a
    // known method is shown by its number alone.
    EXPECT_TRUE(Has(run.out, "<- 0x0101 len 9:")) << run.out;
    EXPECT_TRUE(Has(run.out, "<- Login (0x0002) len 14:")) << run.out;
    // One request but two frames: the greeting counts as received even though it answers nothing.
    EXPECT_TRUE(Has(run.err, "closed: 1 request, 2 frames received\n")) << run.err;
    EXPECT_FALSE(Has(run.err, "debug:")) << "only with -v: " << run.err;

    // Logout gets no answer: exit 1 once the wait is over, naming it. (The
    // wait is long enough for the other reply on a loaded machine.)
    const CliRun unanswered = Cli({"connect", "--wait", "2000", lobby.Address(), "get-client-ver",
                                   "logout", "7", "logout", "8"});
    EXPECT_EQ(unanswered.status, 1) << unanswered.err;
    EXPECT_TRUE(Has(unanswered.out, "<- GetClientVer (0x001C)")) << unanswered.out;
    // Two logouts are sent and both stay unanswered, so the same line must appear twice. The
    // second search starts one character after the first match, which would otherwise be found
    // again.
    const std::string missing = "error: no reply to logout (Logout (0x0003)) within 2000 ms\n";
    const std::size_t first = unanswered.err.find(missing);
    ASSERT_NE(first, std::string::npos) << unanswered.err;
    EXPECT_NE(unanswered.err.find(missing, first + 1), std::string::npos) << "one line each";
    EXPECT_FALSE(Has(unanswered.err, "no reply to get-client-ver")) << unanswered.err;
}

// Without a request: requests line by line (plain lines, standard input not
// being a terminal here), a bad line said and skipped, quotes as in a shell.
TEST(Cli, ConnectWithoutRequestsReadsThemLineByLine) {
    // Logout is left unanswered on purpose: should the client read on past quit, the logout 9 at
    // the end would be a request without a reply, and the run would no longer end with 0.
    ScriptedLobby lobby("on Logout ignore\n");
    TypedInput input(
        "get_client_ver\n\nlogn a b c\nsend_chat_msg 1 2 \"hello table\" 3 4\n"
        "'unclosed\nlogin alice pass:s1 -\ns2\nquit\nlogout 9\n");
    const CliRun run = Cli({"connect", "--wait", "20000", lobby.Address()});
    // The misspelt request and the unclosed quote are reported but do not change the exit status,
    // unlike the same mistakes on the command line, which give 2.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "error: unknown request 'logn' (did you mean login?)\n")) << run.err;
    EXPECT_TRUE(Has(run.err, "error: the line ends inside '...'\n")) << run.err;
    // The quotes group the words into one argument and are not part of it, so the five arguments
    // come out with "hello table" as the third.
    EXPECT_TRUE(Has(run.err, "-> send_chat_msg(1, 2, hello table, 3, 4)\n")) << run.err;
    // The "-" makes login ask for its second secret, and the answer is the next line of the same
    // input. So s2 is used up by the prompt and is not taken for a request.
    EXPECT_TRUE(Has(run.err, "login SECOND_PASSWORD: \n-> login(alice, ***, ***)\n")) << run.err;
    EXPECT_TRUE(Has(run.out, "<- Login (0x0002)")) << run.out;
    // quit ends the input: logout 9 is never read.
    EXPECT_TRUE(Has(run.err, "closed: 3 requests, 3 frames received\n")) << run.err;
    EXPECT_FALSE(Has(run.out + run.err, "s2")) << run.err;
}

TEST(Cli, OptionsAreFlagsAndSetLines) {
    ScriptedLobby lobby("");
    // A heartbeat from the flag, another interval and its end from :set lines,
    // and the errors of a :set that names no option or a value out of range.
    TypedInput input(
        ":set heartbeat_interval 50\n:set heartbeat_interval off\n:set pacing fast\n"
        ":set pacng default\n:set connect_timeout 5000\nget_client_ver\nquit\n");
    // The options given as flags hold from the start; the :set lines then change them while the
    // connection is open. Flags write the names with hyphens, :set lines with underscores.
    const CliRun run = Cli({"connect", "--pacing", "throughput", "--heartbeat", "60000",
                            "--connect-timeout", "3000", "--wait", "20000", lobby.Address()});
    // A :set line that is refused is reported and skipped, like a bad request line, and leaves the
    // status at 0.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "heartbeat_interval = 50\n")) << run.err;
    EXPECT_TRUE(Has(run.err, "heartbeat_interval = off\n")) << run.err;
    // The message lists the values in capitals, while the flag above was accepted in small
    // letters.
    EXPECT_TRUE(Has(run.err, "error: pacing: 'fast' is not DEFAULT|THROUGHPUT\n")) << run.err;
    EXPECT_TRUE(Has(run.err, "error: no option 'pacng' (did you mean pacing?)\n")) << run.err;
    // The connection is already open when this line is read, so the new timeout can take effect at
    // the next connect at the earliest, and the answer says so.
    EXPECT_TRUE(Has(run.err, "connect_timeout = 5000 (from the next connect)\n")) << run.err;
    EXPECT_TRUE(Has(run.out, "<- SendHeartBeat (0x0004)")) << run.out;
    EXPECT_TRUE(Has(run.out, "<- GetClientVer (0x001C)")) << run.out;
}

// A listener that sends bytes that begin no frame to its first client.
class GarbageServer {
  public:
    // The listener is opened before the thread starts, so the port is known and connects can queue
    // by the time the constructor returns, even if the thread has not yet reached its accept.
    GarbageServer() {
        int major = 0;
        zf::plat::NetStartup(&major);
        m_listener = zf::plat::TcpListenLoopback(0, &m_port);
        m_thread = std::thread([this] {
            const zf::plat::Socket s = zf::plat::SocketAccept(m_listener);
            const char junk[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
            // One byte less than the array, so that the terminating zero is not sent.
            zf::plat::SocketSend(s, junk, sizeof junk - 1);
            unsigned char b[256];
            // Reads until the client hangs up. Closing a socket while received bytes are still
            // unread can send a reset, which could make the client lose the junk and report a
            // failed connection in place of a malformed frame.
            while (zf::plat::SocketRecv(s, b, sizeof b) > 0) {
            }
            zf::plat::SocketClose(s);
        });
    }
    // The thread leaves its accept when a client connects, and ends when that client has gone, so
    // a test must connect once or the join waits on. The listener is closed after the join because
    // the thread uses it until then.
    ~GarbageServer() {
        m_thread.join();
        zf::plat::SocketClose(m_listener);
        zf::plat::NetCleanup();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

  private:
    zf::plat::Socket m_listener;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

// Three ways for a connection to end before the login is answered: an orderly close, a reset, and
// bytes that are no frame. Each must give one line that starts with "!! " and, after it is known
// that no reply can come, one error for the request.
TEST(Cli, ConnectSaysOnceWhyTheConnectionEnded) {
    ScriptedLobby closing("on connect close\n");
    ScriptedLobby resetting("on Login reset\n");
    GarbageServer garbage;
    struct Case {
        const char* what;
        std::string address;
        std::string reason;
    };
    // 10054 is the Winsock number for a reset by the peer. The last reason has no newline because
    // more detail follows it on the line.
    const Case cases[] = {
        {"closed at once", closing.Address(), "!! the server closed the connection\n"},
        {"reset", resetting.Address(),
         "!! the connection failed: socket error 10054 connection reset by peer\n"},
        {"garbage", garbage.Address(), "!! the server sent a malformed frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = Cli({"connect", "--wait", "20000", c.address, "login", "a", "b", "c"});
        EXPECT_EQ(run.status, 1) << run.err;
        const std::size_t connected = run.err.find("connected\n");
        const std::size_t reason = run.err.find("!! ");
        ASSERT_NE(connected, std::string::npos) << run.err;
        ASSERT_NE(reason, std::string::npos) << run.err;
        // The connection was made before it was lost, so the messages have to come in that order,
        // even for the server that closes at once.
        EXPECT_LT(connected, reason) << run.err;
        EXPECT_EQ(run.err.find("!! ", reason + 1), std::string::npos) << "once: " << run.err;
        EXPECT_TRUE(Has(run.err,
                        "error: no reply to login (Login (0x0002)) before the connection "
                        "ended\n"))
            << run.err;
        // Where the end of the stream is seen before the reset, the client can only report a
        // close. The checks above have been made by then; just the wording of the reason is left
        // out for this row.
        if (std::string(c.what) == "reset" && Has(run.err, "closed the connection")) {
            continue;  // this socket stack sends a FIN ahead of the reset (Wine)
        }
        EXPECT_EQ(run.err.compare(reason, c.reason.size(), c.reason), 0) << run.err;
    }
}

TEST(Cli, ConnectFailureIsExplainedAndExitsWithOne) {
    const std::uint16_t port = ClosedPort();
    const CliRun direct = Cli({"connect", "127.0.0.1:" + std::to_string(port), "get-client-ver"});
    EXPECT_EQ(direct.status, 1);
    EXPECT_TRUE(Has(direct.err, "error: cannot connect to 127.0.0.1:" + std::to_string(port) +
                                    ": socket error 10061 connection refused"))
        << direct.err;

    // The closed port is now the proxy's, and the lobby behind it is not reached at all. The
    // message must name the address that was really dialed, the proxy.
    const CliRun proxy = Cli({"connect", "--socks5", "127.0.0.1:" + std::to_string(port),
                              "127.0.0.1:4000", "get-client-ver"});
    EXPECT_EQ(proxy.status, 1);
    EXPECT_TRUE(Has(proxy.err, "error: cannot connect to 127.0.0.1:" + std::to_string(port)))
        << proxy.err;

    // The top-level name .invalid is reserved and does not exist in the DNS, so the lookup fails
    // wherever the test runs.
    const CliRun unknown = Cli({"connect", "no-such-host.invalid:4000", "get-client-ver"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(Has(unknown.err, "cannot resolve the host name 'no-such-host.invalid'"))
        << unknown.err;
}

TEST(Cli, ConnectThroughSocks5WithThePasswordFromAFile) {
    MockLobbyServer::Options options;
    MockLobbyServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    zf::test::Socks5Relay relay("alice", "p4ss word");
    const std::string lobby = "127.0.0.1:" + std::to_string(server.Port());
    const std::string proxy = "127.0.0.1:" + std::to_string(relay.Port());

    Files files;
    // The relay expects the password without a line end, so this run succeeds only if CR and LF
    // are cut off while the blank inside the password stays.
    const std::string right = files.Make("right", "p4ss word\r\n");
    const CliRun run = Cli({"connect", "--socks5", proxy, "--user", "alice", "--password-file",
                            right, "--wait", "20000", lobby, "get-client-ver"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "proxy: SOCKS5 " + proxy + ", user alice, password given"));
    EXPECT_TRUE(Has(run.out, "<- GetClientVer (0x001C)")) << run.out;
    // Neither stream may show the password, although the line about the proxy says that one was
    // given.
    EXPECT_FALSE(Has(run.out + run.err, "p4ss"));
    EXPECT_EQ(relay.Relayed(), 1u);

    const std::string wrong = files.Make("wrong", "nope");
    const CliRun refused = Cli({"connect", "--socks5", proxy, "--user", "alice", "--password-file",
                                wrong, lobby, "get-client-ver"});
    EXPECT_EQ(refused.status, 1);
    // The proxy itself was reached, so the error names both ends: the proxy that refused and the
    // lobby it was asked for. The relay's own count below confirms that the refusal was its doing.
    EXPECT_TRUE(Has(refused.err, "error: the proxy " + proxy + " did not open the way to " + lobby))
        << refused.err;
    EXPECT_EQ(relay.Refused(), 1u);
}

TEST(Cli, DecodeReportsTruncatedAndGarbageFiles) {
    // A whole Logout frame, low bytes first: 01 00, shown as V100, code 0x0003, payload length 4,
    // and userId 7. That is 8 bytes of header and 4 of payload, 12 in all.
    const Bytes logout = {0x01, 0x00, 0x03, 0x00, 0x04, 0, 0, 0, 7, 0, 0, 0};
    Bytes truncated = logout;
    // The second copy stops after 10 bytes: its header is complete, so decode can name the request
    // and the expected size, but 2 of the 4 payload bytes are missing.
    truncated.insert(truncated.end(), logout.begin(), logout.begin() + 10);
    Files files;
    const CliRun run = Cli({"decode", files.Make("truncated.log", Text(truncated))});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.out, "offset 0: V100 Logout (0x0003) len 4: userId=7\n"));
    EXPECT_TRUE(Has(run.out, "offset 12: truncated frame, 10 bytes of 12 (V100 Logout (0x0003))"))
        << run.out;
    // 12 + 10 = 22 bytes. The cut frame counts as a problem and not as a frame.
    EXPECT_TRUE(Has(run.out, "22 bytes: 1 frame, 1 problem\n")) << run.out;

    // The length 8 is given because the text contains a zero byte, at which a string made from the
    // pointer alone would end. The 5 letters are skipped up to 01 00, where a header can begin,
    // and the 3 bytes left are too few for one.
    const CliRun junk =
        Cli({"decode", files.Make("garbage.log", std::string("hello\x01\x00\x01", 8))});
    EXPECT_EQ(junk.status, 1);
    EXPECT_TRUE(Has(junk.out, "offset 0: garbage, 5 bytes skipped: 68 65 6c 6c 6f")) << junk.out;
    EXPECT_TRUE(Has(junk.out, "offset 5: truncated frame, 3 bytes, header incomplete")) << junk.out;

    // An empty file is a log without frames and no error, whereas a missing file is one.
    EXPECT_EQ(Cli({"decode", files.Make("empty.log")}).status, 0);
    const CliRun missing = Cli({"decode", files.Path("missing.log")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Has(missing.err, "error: cannot read " + files.Path("missing.log")));
}

TEST(Cli, DecodeExitStatusFollowsItsHelp) {
    const std::string logout = Text({0x01, 0x00, 0x03, 0x00, 0x04, 0, 0, 0, 7, 0, 0, 0});
    // The header announces 5 payload bytes, but Logout's layout takes 4, so the 0xEE is left over.
    // The frame is complete, 8 + 5 = 13 bytes, and is therefore counted both as a frame and as a
    // problem.
    const std::string misfit = Text({0x01, 0x00, 0x03, 0x00, 0x05, 0, 0, 0, 7, 0, 0, 0, 0xEE});
    // tcpdump's file header: magic, version 2.4, zone, accuracy, snap length.
    const std::string pcap = Text(
        {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0});
    Files files;
    struct Case {
        const char* what;
        std::string path;
        int status;
        std::string out, err;
    };
    // Status 0 needs a file that was read and held no problem, with or without frames. Whatever
    // could not be read, or did not fit, gives 1. The files are written while this table is built,
    // so they exist before the first run.
    const Case cases[] = {
        {"sound frames", files.Make("sound.log", logout + logout), 0,
         "24 bytes: 2 frames, 0 problems\n", ""},
        {"an empty file", files.Make("empty.log"), 0, "0 bytes: 0 frames, 0 problems\n", ""},
        {"a payload that does not fit its layout", files.Make("misfit.log", misfit), 1,
         "13 bytes: 1 frame, 1 problem\n", ""},
        {"a directory", files.Path(""), 1, "",
         "error: cannot read " + files.Path("") + ": is a directory\n"},
        {"a missing file", files.Path("missing.log"), 1, "",
         "error: cannot read " + files.Path("missing.log") + ": "},
        {"a packet capture", files.Make("lobby.pcap", pcap), 1, ": client frames\n",
         "error: " + files.Path("lobby.pcap") +
             " is a packet capture (pcap), not a traffic log: read it with tshark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = Cli({"decode", c.path});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        // Unlike in ExitStatusAndMessages, an empty text here demands an empty stream. For the
        // error stream the prefix test alone would accept anything, so a separate check follows.
        EXPECT_TRUE(c.out.empty() ? run.out.empty() : Has(run.out, c.out)) << run.out;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        }
    }
}

// The lines the demo's server must have printed, one per request.
const char* const kDemoRequests[] = {
    "server | client 1: V100 GetClientVer (0x001C) len 0",
    "server | client 1: V100 Login (0x0002) len 39: user=\"alice\" password=",
    "server | client 1: V100 GetGameList (0x0010) len 4: gameId=1",
    "server | client 1: V100 GetServerList (0x0011) len 0",
    "server | client 1: V100 SitSeat (0x0008) len 14: table=7 second=2 third=0 fourth=0 "
    "text=\"ready\"",
    "server | client 1: V100 SendChatMsg (0x0015) len 26: first=7 fourth=0 fifth=1 second=0 "
    "message=\"hello table\"",
    "server | client 1: V100 LeavSeat (0x0009) len 6: table=7 second=2 third=0",
    "server | client 1: V100 QueryScoreMoney (0x0022) len 4: first=42",
    "server | client 1: V100 AccessBank (0x0018) len 28: first=42 password=",
    "server | client 1: V110 BanMac (0x4003) seq 1 len 27 trailer 0x",
    "server | client 1: V100 SendHeartBeat (0x0004) len 4: value=",
    "server | client 1: V100 LeaveHall (0x0016) len 4: userId=42",
    "server | client 1: V100 Logout (0x0003) len 4: userId=42",
    "log    | offset 8: V100 Login (0x0002) len 39: user=\"alice\" password=redacted "
    "secondPassword=redacted",
    "demo: OK",
};

// Inputs the tools cannot use are refused at once: a password file that is a
// named pipe (its opening would wait for a writer for ever), a traffic log
// on a named pipe that nobody reads, and a demo log on a device, which reads
// back without end.
TEST(Cli, NamedPipesAndDevicesAreRefusedInsteadOfBlocking) {
    Files files;
    const std::string lobby = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string fifo = files.Path("fifo");
    // MakeNamedPipe returns false where such pipes cannot be made in a directory, as on Windows,
    // and this part is then left out while the devices are still tried if present.
    if (zf::test::MakeNamedPipe(fifo)) {
        CliRun run = Cli({"connect", lobby, "access-bank", "1", "2", "file:" + fifo});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "cannot read " + fifo + ": is a named pipe")) << run.err;
        // The port is closed, so a run that ignored the pipe would also end with 1. The message is
        // what shows that the log was refused.
        run = Cli({"connect", "--log", fifo, lobby, "get_client_ver"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Has(run.err,
                        "cannot open the traffic log " + fifo + ": a named pipe that nobody reads"))
            << run.err;
    }
    // The demo reads its log back after writing it, and both devices deliver zeros without end, so
    // it has to turn them down by their type and not wait for the end of the file.
    for (const char* device : {"/dev/zero", "/dev/full"}) {
        if (!std::filesystem::exists(device)) continue;
        const CliRun run = Cli({"demo", "--log", device});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Has(run.err, "the traffic log must be a regular file")) << run.err;
    }
}

TEST(Cli, DemoRunsBothSidesAndDecodesItsLog) {
    const CliRun run = Cli({"demo"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Each line is searched on its own, so the test does not fix the order of the lines. Their
    // variable parts, such as digests and trailers, are cut off in the table.
    for (const char* line : kDemoRequests)
        EXPECT_TRUE(Has(run.out, line)) << line << "\n" << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(Cli, DemoLogLivesInAPrivateDirectoryRemovedUnlessKept) {
    // The kept run comes first: its directory is needed for a comparison with the one that the
    // plain run uses.
    const CliRun kept = Cli({"demo", "--keep-log"});
    ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
    const std::string said = "demo: the traffic log stays in ";
    ASSERT_EQ(kept.err.rfind(said, 0), 0u) << kept.err;
    // The path is what remains after the announcement and without the final newline, hence the -
    // 1. This relies on the error stream holding that one line; a second line would end up in the
    // path.
    const std::filesystem::path log =
        kept.err.substr(said.size(), kept.err.size() - said.size() - 1);
    const std::filesystem::path dir = log.parent_path();
    EXPECT_TRUE(std::filesystem::is_regular_file(log)) << log;
    EXPECT_TRUE(zf::test::OnlyOwnerMayEnter(dir.string())) << dir;
    // With --keep-log the demo leaves the directory behind, and it lies outside Files, so the test
    // has to remove it itself.
    std::filesystem::remove_all(dir);

    // Without --keep-log the directory goes: the next run's is another one.
    const CliRun plain = Cli({"demo"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string logLine = "log    | == the traffic log ";
    const std::size_t at = plain.out.find(logLine);
    ASSERT_NE(at, std::string::npos) << plain.out;
    // The plain run names its log in a heading of the output, and the path runs to the end of that
    // line. The file is gone by now; only its name is needed.
    const std::string rest = plain.out.substr(at + logLine.size());
    const std::filesystem::path removed = rest.substr(0, rest.find('\n'));
    EXPECT_NE(removed.parent_path(), dir);
    // The parent is checked, not the file, since an empty directory left behind would be a failure
    // as well.
    EXPECT_FALSE(std::filesystem::exists(removed.parent_path())) << removed;
}

TEST(Cli, DemoThroughSocks5) {
    zf::test::Socks5Relay relay("demo", "secret");
    Files files;
    const CliRun run = Cli({"demo", "--socks5", "127.0.0.1:" + std::to_string(relay.Port()),
                            "--user", "demo", "--password-file", files.Make("password", "secret")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The demo would also succeed if it ignored the proxy and connected directly, so the relay's
    // count is what proves the way taken.
    EXPECT_EQ(relay.Relayed(), 1u);
    EXPECT_TRUE(Has(run.out, "demo: OK")) << run.out;
}

// An unset variable and an empty one both give an empty string, which spares the callers a null
// check and makes them treat the two alike.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Through the real authenticating SOCKS5 proxies that scripts/proxies.sh
// starts (the test command does), when their ports are given.
TEST(Cli, DemoThroughRealSocks5Proxies) {
    const std::string user = Variable("ZEFFRAM_PROXY_USER");
    const char* const ports[] = {"ZEFFRAM_MICROSOCKS_PORT", "ZEFFRAM_DANTE_AUTH_PORT"};
    if (Variable(ports[0]).empty() || Variable(ports[1]).empty() || user.empty()) {
        // Where the proxies are required, their absence must fail the run: a skip would look like
        // success there. Both macros return from the test, so nothing below runs without ports and
        // user.
        if (Variable("ZEFFRAM_REQUIRE_REAL_PROXIES") == "1") {
            FAIL() << "the real proxies' variables are not set (scripts/proxies.sh)";
        }
        GTEST_SKIP() << "real proxies not started (scripts/proxies.sh)";
    }
    Files files;
    // The password goes from the environment into a scratch file, because the client takes it by
    // --password-file and the argument list stays free of it.
    const std::string password = files.Make("password", Variable("ZEFFRAM_PROXY_PASSWORD"));
    for (const char* port : ports) {
        SCOPED_TRACE(port);
        const CliRun run = Cli({"demo", "--socks5", "127.0.0.1:" + Variable(port), "--user", user,
                                "--password-file", password});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "demo: OK")) << run.out;
    }
}

}  // namespace
