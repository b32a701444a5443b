/*
 * Runs the command-line client: it takes the whole argument list, picks a subcommand and ends in
 * an exit status. Control enters at RunCli, which registers options bound to local structs, lets
 * FindSubcommand separate the words CLI11 parses from the rest, then hands over to RunConnect,
 * RunDecode or RunDemo. A connect session revolves around one list of QueuedRequest: parsed, given
 * its secrets, queued, wiped, and at last compared by MissingReplies with the reply counts that
 * ClientSession passes to WaitFor. The order matters there: arguments are checked before secrets
 * are read, and both come before the log is opened or the server contacted.
 */
#include "tools/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/platform.h"
#include "tools/arguments.h"
#include "tools/cli_options.h"
#include "tools/cli_requests.h"
#include "tools/decode.h"
#include "tools/input.h"
#include "tools/line_input.h"
#include "tools/secret.h"
#include "zeffram/zeffram.h"

namespace zf {
namespace tools {
namespace {

// Used both as the initial value of ConnectArgs::waitMs and in the help text of --wait, so the two
// stay in step.
const unsigned int kDefaultWaitMs = 2000;

// CLI11 takes an empty string from a validator as success and other text as the error message,
// which is why EndpointProblem can be passed through as it is.
const CLI::Validator kEndpoint([](std::string& text) { return EndpointProblem(text); }, "");

// Help with a usage line of its own, for a command whose words after the
// options are parsed here rather than by CLI11.
class UsageFormatter : public CLI::Formatter {
  public:
    explicit UsageFormatter(std::string usage) : m_usage(std::move(usage)) {}
    // Ignores the app and the name CLI11 passes in and replaces only the usage part; the option
    // list and the footer still come from the base Formatter.
    std::string make_usage(const CLI::App*, std::string) const override { return m_usage; }

  private:
    std::string m_usage;
};

// The proxy options of connect and demo, as given.
struct ProxyArgs {
    // CLI11 writes the parsed values into these strings through references, so the struct must
    // stay where it is until parsing is over.
    std::string socks4, socks5, user, password, passwordFile;
    // The option pointers belong to the CLI::App. They are kept because an empty string can't tell
    // an option left out from one given an empty value; count() can.
    CLI::Option* userOption = nullptr;
    CLI::Option* passwordOption = nullptr;
    CLI::Option* passwordFileOption = nullptr;
};

// Binds the options to the members of args, so args must outlive the parse. With socks4 false the
// --socks4 option doesn't exist, args->socks4 stays empty, and ResolveProxy can't choose version
// 4.
void AddProxyOptions(CLI::App* app, ProxyArgs* args, bool socks4) {
    CLI::Option* socks5 = app->add_option("--socks5", args->socks5, "go through this SOCKS5 proxy")
                              ->type_name("HOST:PORT")
                              ->check(kEndpoint);
    if (socks4) {
        app->add_option("--socks4", args->socks4, "go through this SOCKS4 proxy")
            ->type_name("HOST:PORT")
            ->check(kEndpoint)
            ->excludes(socks5);
    }
    args->userOption =
        app->add_option("--user", args->user, "SOCKS5 user name (needs a password option)")
            ->type_name("NAME");
    args->passwordOption =
        app->add_option("--password", args->password,
                        "SOCKS5 password: - (asks without echo), env:NAME, file:PATH or pass:TEXT")
            ->type_name("SECRET");
    // Excluding --password leaves at most one source for the password, so ResolveProxy needs no
    // rule for which of the two wins.
    args->passwordFileOption =
        app->add_option("--password-file", args->passwordFile,
                        "read the SOCKS5 password from the first line of FILE")
            ->type_name("FILE")
            ->excludes(args->passwordOption);
}

// Reads the password where the options say. 0, or the exit status after
// printing what is wrong.
int ResolveProxy(const ProxyArgs& args, const CLI::App& app, std::ostream& err,
                 ProxySettings* proxy) {
    // Counts occurrences rather than testing for empty text, so that --user "" reaches the "needs
    // a name" message below instead of passing for no user at all.
    const bool user = args.userOption->count() != 0;
    const bool password =
        args.passwordOption->count() != 0 || args.passwordFileOption->count() != 0;
    if (!args.socks4.empty()) {
        proxy->version = 4;
        // The text has already passed kEndpoint during parsing, so the result of ParseEndpoint
        // isn't looked at here.
        ParseEndpoint(args.socks4, &proxy->at);
    } else if (!args.socks5.empty()) {
        proxy->version = 5;
        ParseEndpoint(args.socks5, &proxy->at);
    }
    // Refuses credentials without any proxy and with --socks4 alike, since only version 5 passes
    // this test.
    if ((user || password) && proxy->version != 5) {
        return UsageError("--user and the password options need --socks5", app, err);
    }
    // Both flags were reduced to bool, so inequality means exactly one half of the pair was given;
    // the message names the half that is absent.
    if (user != password) {
        return UsageError(user ? "--user needs --password SECRET or --password-file FILE"
                               : "a password needs --user",
                          app, err);
    }
    // The two flags are equal from here on, so no user also means no password: the proxy, if there
    // is one, is used without credentials.
    if (!user) return 0;
    if (args.user.empty()) return UsageError("--user needs a name", app, err);
    proxy->user = args.user;
    std::string error;
    // A password file that can't be read is a failure at run time, hence status 1 and no hint
    // about the help, unlike the argument errors above.
    if (args.passwordFileOption->count() != 0) {
        if (ReadSecretFile(args.passwordFile, &proxy->password, &error)) return 0;
        err << "error: --password-file: " << error << "\n";
        return 1;
    }
    // ResolveSecret tells a badly written SECRET (kUsageError) from one that couldn't be obtained.
    // Only the first gets the hint about the help; both statuses go back to the caller unchanged.
    const int status = ResolveSecret(args.password, "SOCKS5 password for " + args.user, err,
                                     &proxy->password, &error);
    if (status == kUsageError) return UsageError(error, app, err);
    if (status != 0) err << "error: " << error << "\n";
    return status;
}

// Lives in RunCli for the whole run: filled by CLI11 through references, then read by RunConnect.
struct ConnectArgs {
    ProxyArgs proxy;
    std::string log;
    // Being a std::map, it yields the options in order of name, so RunConnect checks and applies
    // them in that order and not in the order typed.
    std::map<std::string, std::string> options;  // by option name, as given
    unsigned int waitMs = kDefaultWaitMs;
    bool quiet = false;
    bool verbose = false;
};

// What did not come back: one line per request whose reply is missing, in
// the order queued (replies are matched by command code, oldest first).
std::vector<std::string> MissingReplies(const std::vector<QueuedRequest>& requests,
                                        std::map<std::uint16_t, std::size_t> received) {
    // received is taken by value because the loop uses the counts up. With two requests of the
    // same code and one reply to it, the first request takes the count from 1 to 0 and the second
    // is listed as missing.
    std::vector<std::string> missing;
    for (const QueuedRequest& r : requests) {
        const std::uint16_t code = CliRequestCode(*r.request);
        // operator[] creates a zero count for a code that had no reply, which sends that request
        // to the missing list; the reference makes the decrement below carry over to later
        // requests.
        std::size_t& left = received[code];
        if (left != 0) {
            --left;
        } else {
            missing.push_back(CliName(r.request->method) + " (" + CommandName(code) + ")");
        }
    }
    return missing;
}

// Queues each request, saying so in a status line; false when one was
// refused. Wipes the arguments' texts.
bool QueueRequests(CNetConnection& connection, std::vector<QueuedRequest>* requests,
                   ClientSession& session, Console& console) {
    // A refusal doesn't stop the loop: the requests after it are still tried, and the result is
    // false if at least one was refused.
    bool ok = true;
    for (const QueuedRequest& r : *requests) {
        // Uses the shown form of each argument, not its source, because this text goes to the
        // terminal and secrets must not be printed.
        std::string shown = CliName(r.request->method) + "(";
        for (std::size_t i = 0; i < r.args.size(); ++i) {
            shown += (i != 0 ? ", " : "") + r.args[i].shown;
        }
        if (r.request->queue(connection, r.args)) {
            session.Status("-> " + shown + ")");
        } else {
            console.Err("error: " + shown +
                        ") was not queued (the send queue is full or a text is too long)");
            ok = false;
        }
    }
    // Runs after the loop, so refused requests are wiped too. The entries remain usable for
    // MissingReplies, which reads only r.request, but they must not be queued a second time.
    WipeArgs(requests);
    return ok;
}

// Whether a line may go into the history: not with a secret written out.
bool FitForHistory(const std::vector<QueuedRequest>& requests) {
    // Relies on args[i] belonging to params[i]. For a secret parameter "-", env:NAME and file:PATH
    // only say where the secret is, so they may be remembered; pass:TEXT holds the secret itself
    // and keeps the whole line out.
    for (const QueuedRequest& r : requests) {
        for (std::size_t i = 0; i < r.args.size(); ++i) {
            const std::string& source = r.args[i].source;
            // rfind with position 0 can match only at the start, so it tests for a prefix: a
            // source with "env:" further in doesn't count as a reference.
            if (r.request->params[i].secret && source != "-" && source.rfind("env:", 0) != 0 &&
                source.rfind("file:", 0) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Printed by the help command in ReadRequestLines and also placed in the footer of connect --help.
const char kInteractiveHelp[] =
    "Each line holds requests with their arguments, as on the command line; frames\n"
    "are printed as they arrive. help: this text; quit or the end of input (Ctrl+D):\n"
    "wait for the replies still missing and close.";

// ":set NAME VALUE": true when the line was one (handled here).
bool SetOptionLine(CNetConnection& connection, const std::vector<std::string>& words,
                   ClientSession& session, Console& console) {
    // False leaves the line to the request parser. After this point the result is true even when
    // the option was rejected, so that the caller doesn't go on to report ":set" as an unknown
    // request as well.
    if (words.empty() || words[0] != ":set") return false;
    std::string error;
    if (words.size() != 3) {
        console.Err("error: :set takes a name and a value (help lists them)");
    } else if (!ApplyOption(connection, words[1], words[2], &error)) {
        console.Err("error: " + error);
    } else {
        // The suffix warns that the option was accepted but leaves the current connection as it
        // is.
        session.Status(words[1] + " = " + words[2] +
                       (OptionTakesEffectNow(words[1]) ? "" : " (from the next connect)"));
    }
    return true;
}

// The interactive mode: requests from lines, queued as they come, each
// line's replies awaited (at most waitMs) before the next prompt, until the
// end of input, a quit, or the end of the connection. Every request queued
// is added to *all; false when one was refused.
bool ReadRequestLines(CNetConnection& connection, const std::string& address,
                      ClientSession& session, Console& console, std::ostream& prompt,
                      unsigned int waitMs, std::vector<QueuedRequest>* all) {
    // Offers the line reader the request names together with the words that the loop below handles
    // itself.
    std::vector<std::string> words = CliRequestNames();
    words.push_back("help");
    words.push_back("quit");
    words.push_back(":set");
    LineInput input(address + "> ", words);
    // Turns false only when a request is refused by the queue. A line that doesn't parse, or a
    // secret that can't be read, is reported and the session goes on without affecting the result.
    bool ok = true;
    std::string line;
    // WasReset is tested first, so no further prompt appears once the connection has ended.
    while (!session.WasReset() && input.Next(&line)) {
        std::vector<std::string> lineWords;
        std::vector<QueuedRequest> requests;
        std::string error;
        const bool split = SplitLine(line, &lineWords, &error);
        // Tried before request parsing, because ":set" is not a request; such a line holds no
        // secret argument and goes into the history directly.
        if (split && SetOptionLine(connection, lineWords, session, console)) {
            input.Remember(line);
            continue;
        }
        // help, quit and exit are looked at only once the line has failed to parse as requests.
        // The short circuit also leaves in error the message of whichever step failed, splitting
        // or parsing.
        if (!split || !ParseCliRequests(lineWords, &requests, &error)) {
            if (lineWords.size() == 1 && (lineWords[0] == "quit" || lineWords[0] == "exit")) break;
            if (lineWords.size() == 1 && lineWords[0] == "help") {
                std::string text =
                    std::string(kInteractiveHelp) + "\n" + OptionHelp() + "\nRequests:";
                for (const CliRequest& r : CliRequests()) text += "\n  " + CliUsage(r);
                console.Out(text);
                continue;
            }
            console.Err("error: " + error);
            continue;
        }
        // A blank line parses to an empty list and simply leads to the next prompt.
        if (requests.empty()) continue;
        // Must come before QueueRequests, which wipes the argument texts that FitForHistory
        // inspects.
        if (FitForHistory(requests)) input.Remember(line);
        const int status = ResolveSecretArgs(&requests, prompt, &error);
        if (status != 0) {
            console.Err("error: " + error);
            WipeArgs(&requests);
            continue;
        }
        // The call stands left of && so that it still runs after an earlier line has failed.
        ok = QueueRequests(connection, &requests, session, console) && ok;
        // Copied after QueueRequests has wiped the arguments, so the list that lasts for the
        // session collects no secrets.
        all->insert(all->end(), requests.begin(), requests.end());
        // The replies before the next prompt, so that they do not land on it.
        session.WaitFor(static_cast<int>(waitMs),
                        [&](const std::map<std::uint16_t, std::size_t>& received) {
                            // Compares against *all, not just this line, so a reply still missing
                            // from an earlier line also holds back this prompt, for at most
                            // waitMs.
                            return MissingReplies(*all, received).empty();
                        });
    }
    // The last line read may have a secret written out in it.
    Wipe(&line);
    return ok;
}

// words holds the address followed by the requests, as left over by FindSubcommand. Everything
// that can be judged from the arguments alone is checked first, so a mistyped command ends with
// kUsageError before any password is asked for.
int RunConnect(CLI::App& app, ConnectArgs& args, const std::vector<std::string>& words,
               std::ostream& out, std::ostream& err) {
    if (words.empty()) return UsageError("missing the server's address, HOST:PORT", app, err);
    const std::string problem = EndpointProblem(words[0]);
    if (!problem.empty()) return UsageError(problem, app, err);
    Endpoint server;
    ParseEndpoint(words[0], &server);
    std::vector<QueuedRequest> requests;
    std::string error;
    if (!ParseCliRequests(std::vector<std::string>(words.begin() + 1, words.end()), &requests,
                          &error)) {
        return UsageError(error, app, err);
    }
    // Only the address was given, so the requests will come from lines typed later.
    const bool interactive = words.size() == 1;
    for (const auto& option : args.options) {
        // Checks the options without a connection, so that a bad value counts as an argument error
        // (2); ApplyOption further down can only end in status 1.
        if (!CheckOption(option.first, option.second, &error)) return UsageError(error, app, err);
    }
    ProxySettings proxy;
    int status = ResolveProxy(args.proxy, app, err, &proxy);
    if (status != 0) return status;
    status = ResolveSecretArgs(&requests, err, &error);
    if (status == kUsageError) return UsageError(error, app, err);
    if (status != 0) {
        err << "error: " << error << "\n";
        return status;
    }

    Console console(out, err);
    if (!InitZeffram(args.log.empty() ? nullptr : args.log.c_str())) {
        // errno is saved at once because UninitZeffram may overwrite it before the message is
        // made.
        const int why = errno;
        UninitZeffram();
        console.Err("error: " + LogOpenFailure(args.log, why));
        return 1;
    }
    ClientSession session(console, "",
                          args.quiet ? ClientSession::kStatusOff : ClientSession::kStatusToErr);
    // Hands the library a plain pointer to session, so the receiver has to be removed again before
    // session is destroyed.
    if (args.verbose) SetZefframDebugReceiver(&ClientSession::DebugLine, &session);
    bool ok = true;
    {
        // The enclosing block ends the connection's life before the debug receiver is removed, the
        // log error is read and UninitZeffram runs. session is declared outside it, so the
        // listener outlives the connection that calls it.
        CNetConnection connection;
        connection.AddClientListener(&session);
        // The options before the server and the connect, where they take effect.
        for (const auto& option : args.options) {
            // Goes on after a failure so that each rejected option is reported; ok then keeps the
            // connection from being opened.
            if (!ApplyOption(connection, option.first, option.second, &error)) {
                console.Err("error: " + error);
                ok = false;
            }
        }
        // When an option was rejected, the short circuit skips the connect. That message has
        // already been printed, which is why the one below is guarded by ok.
        const bool opened = ok && OpenConnection(connection, server, proxy, session, &error);
        // The password has served its purpose once the connect attempt is over, so it is wiped
        // whether or not that succeeded.
        Wipe(&proxy.password);
        if (!opened) {
            if (ok) console.Err("error: " + error);
            ok = false;
        } else {
            ok = QueueRequests(connection, &requests, session, console) && ok;
            if (interactive) {
                session.Status("type requests, help, or quit");
                // Appends the typed requests to the same list, so the final wait and the closing
                // count cover the whole session.
                ok = ReadRequestLines(connection, ToString(server), session, console, err,
                                      args.waitMs, &requests) &&
                     ok;
            }
            // Until every request has its reply; with a heartbeat the whole
            // time, so that its frames can be seen.
            const bool heartbeat = args.options.count("heartbeat_interval") != 0 &&
                                   args.options.at("heartbeat_interval") != "off" && !interactive;
            // Declared outside the predicate so that the result of its last evaluation survives a
            // timeout and can be reported.
            std::vector<std::string> missing;
            session.WaitFor(static_cast<int>(args.waitMs),
                            [&](const std::map<std::uint16_t, std::size_t>& received) {
                                missing = MissingReplies(requests, received);
                                // With a heartbeat this stays false even when nothing is missing,
                                // so the replies don't end the wait early.
                                return !heartbeat && missing.empty();
                            });
            connection.EndHeartBeat();
            connection.DisconnectAfterSending(2000);
            const std::string when = session.WasReset()
                                         ? "before the connection ended"
                                         : "within " + std::to_string(args.waitMs) + " ms";
            for (const std::string& m : missing)
                console.Err("error: no reply to " + m + " " + when);
            if (!missing.empty()) ok = false;
            session.Status("closed: " + CountOf(requests.size(), "request") + ", " +
                           CountOf(session.Received(), "frame") + " received");
            // The statistics are read from the connection, so this has to happen while it still
            // exists.
            if (args.verbose) console.Err(DescribeStatistics(connection));
        }
    }
    SetZefframDebugReceiver(nullptr, nullptr);
    // Asked for before UninitZeffram and after the connection is gone, so an error while closing
    // is noticed too. A log that stopped part way turns an otherwise good session into status 1.
    if (const int stopped = GetZefframTrafficLogError()) {
        console.Err("error: the traffic log " + args.log + " stopped: " + std::strerror(stopped));
        ok = false;
    }
    UninitZeffram();
    // A connection ended from outside counts as a failure even if each request had its reply by
    // then.
    if (session.WasReset()) ok = false;
    return ok ? 0 : 1;
}

// Streams the log: memory holds one read chunk and at most one frame.
int RunDecode(const std::string& path, bool server, std::ostream& out, std::ostream& err) {
    std::string error;
    std::FILE* file = OpenInput(path, &error);
    if (file == nullptr) {
        err << "error: " << error << "\n";
        return 1;
    }
    out << (path == "-" ? "standard input" : path) << ": " << (server ? "server" : "client")
        << " frames\n";
    // The callback prints each event as the decoder delivers it; the report carries only totals
    // and the reason for stopping, so the file can be closed before it is examined.
    const FileReport report =
        DecodeFile(server ? Sender::kServer : Sender::kClient, file,
                   [&out](const Event& event) { out << DescribeEvent(event) << "\n"; });
    CloseInput(file);
    // Checked before the summary, since frame and problem counts would mean nothing for a packet
    // capture.
    if (report.capture) {
        err << "error: " << path
            << " is a packet capture (pcap), not a traffic log: read it with tshark and the "
               "zeffram dissector, e.g. tshark -r "
            << path << " -X lua_script:zeffram.lua -Y zeffram (docs/debugging.md)\n";
        return 1;
    }
    out << CountOf(report.bytes, "byte") << ": " << CountOf(report.frames, "frame") << ", "
        << CountOf(report.problems, "problem") << "\n";
    // Comes after the summary, so what was decoded before the read failed is still counted for the
    // user. The status is 1 even if those frames had no problems.
    if (report.readError != 0) {
        err << "error: reading " << path << " failed after " << CountOf(report.bytes, "byte")
            << ": " << std::strerror(report.readError) << "\n";
        return 1;
    }
    return report.problems == 0 ? 0 : 1;
}

// Built at run time because the list of requests comes from CliRequestHelp and not from fixed
// text.
std::string RequestList() {
    std::string text =
        "REQUEST: requests, each with its arguments in the order of the method's\n"
        "parameters; numbers decimal or 0x-hex. Names as in C and Python (a hyphen may\n"
        "stand for an underscore; send-heart-beat and un-bind-hardware-id still work).\n"
        "Each request waits for a reply frame of its own command code, shown in\n"
        "brackets (the mock server answers every request so); --wait MS is how long.\n"
        "Secret arguments (PASSWORD and the other names below that travel only as\n"
        "digests, and the SOCKS5 --password) are never printed:\n";
    text += kSecretFormsHelp;
    return text + "\n" + CliRequestHelp();
}

const char kExitStatusHelp[] =
    "Exit status: 0 done (connect: every request queued and answered, the connection\n"
    "ended by this tool); 1 a failure (cannot connect, a reply missing, the connection\n"
    "ended by the server or an error, input that cannot be read, a malformed log);\n"
    "2 an argument error. Status lines go to standard error (connect -q: none, -v:\n"
    "the library's debug lines too).";

// Whether word is an option of one of the subcommands that takes a value.
bool TakesValue(const CLI::App& app, const std::string& word) {
    // Passing an empty filter makes CLI11 return all registered subcommands; without an argument
    // it would return only those already parsed, and nothing has been parsed yet.
    for (const CLI::App* sub : app.get_subcommands({})) {
        // "--wait" is found and takes a value, while "--wait=500" matches no option name and gives
        // false, which is right because its value is in the same word.
        const CLI::Option* option = sub->get_option_no_throw(word);
        if (option != nullptr && option->get_items_expected_min() > 0) return true;
    }
    return false;
}

// Finds the subcommand among the words, wherever the options stand, and
// gives the words for CLI11 in *parsed (the subcommand first, then its
// options) and the others in *others. -1, or the exit status.
int FindSubcommand(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err, std::vector<std::string>* parsed,
                   std::vector<std::string>* others) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    // Drops the program name, so args must hold at least one element.
    const std::vector<std::string> words(args.begin() + 1, args.end());
    std::size_t at = 0;
    // Skips options standing before the subcommand, together with their values. For "--wait 500 -q
    // connect h:1" the index goes 0, 2, 3 and stops at "connect"; without TakesValue it would stop
    // at "500".
    while (at < words.size() && words[at] != "--" && words[at].size() > 1 && words[at][0] == '-') {
        at += TakesValue(app, words[at]) ? 2u : 1u;
    }
    // The index can pass the end by one, when the last word is an option whose value is absent, so
    // the test is >= and not ==.
    if (at >= words.size() || words[at] == "--") {
        for (const std::string& w : words) {
            if (w == "-h" || w == "--help" || w == "--help-all" || w == "--version") {
                // Passes on this one word alone, so that other options on the line can't cause an
                // error before the help or version is printed.
                return Parse(app, {args[0], w}, out, err);
            }
        }
        return UsageError("a subcommand is required: " + list, app, err);
    }
    CLI::App* sub = nullptr;
    for (CLI::App* candidate : app.get_subcommands({})) {
        if (candidate->get_name() == words[at]) sub = candidate;
    }
    if (sub == nullptr) {
        // "conect" is one edit from "connect" and gets a suggestion; a word near none of the names
        // gets the whole list.
        const std::string near = DidYouMean(words[at], names);
        return UsageError("unknown subcommand '" + words[at] + "'" +
                              (near.empty() ? " (one of " + list + ")" : near),
                          app, err);
    }
    const auto subcommand = words.begin() + static_cast<std::ptrdiff_t>(at);
    // Joins the words on both sides of the subcommand, so options written before it are treated as
    // its own. In the example above this gives "--wait 500 -q h:1", split into the options "--wait
    // 500 -q" and the other word "h:1".
    std::vector<std::string> rest(words.begin(), subcommand);
    rest.insert(rest.end(), subcommand + 1, words.end());
    std::vector<std::string> options;
    std::string error;
    if (!SplitOptions(*sub, rest, &options, others, &error)) return UsageError(error, *sub, err);
    // RunCli relies on this layout: the program name at index 0 and the subcommand at index 1.
    parsed->push_back(args[0]);
    parsed->push_back(words[at]);
    parsed->insert(parsed->end(), options.begin(), options.end());
    return -1;
}

}  // namespace

std::string LogOpenFailure(const std::string& path, int why) {
    // Starts from the system's text and replaces it where the general wording would say little
    // about a log file, such as "Invalid argument" for EINVAL.
    std::string reason = std::strerror(why);
    if (why == ENXIO) reason = "a named pipe that nobody reads";
    if (why == EPERM) reason = "it belongs to another user (or is another process's pipe)";
    if (why == ELOOP) reason = "a symbolic link, which is not followed";
    if (why == EMLINK) reason = "a file with a second hard link";
    if (why == EINVAL) reason = "not a regular file, named pipe or terminal";
    return "cannot open the traffic log " + path + ": " + reason;
}

// Registers all options first, because FindSubcommand needs them to tell values from subcommands.
// A status of 0 or more from FindSubcommand or Parse ends the run; -1 means carry on.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app("Command-line client of the zeffram lobby library.", "zeffram-cli");
    app.require_subcommand(1);
    AddVersionFlag(&app);
    app.footer(kExitStatusHelp);

    ConnectArgs connectArgs;
    CLI::App* connect = app.add_subcommand(
        "connect",
        "Connect to a lobby server, queue requests, print every frame received, then close.");
    // The address and requests aren't registered with CLI11, so a generated usage line would leave
    // them out.
    connect->formatter(std::make_shared<UsageFormatter>(
        "Usage: zeffram-cli connect [OPTIONS] ADDRESS [REQUEST [ARGS...]]...\n"
        "ADDRESS: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT (HOST an IPv4 address or a host "
        "name).\n"
        "Options may stand anywhere; after -- every word is a request or an argument.\n"
        "Without a request: the interactive mode, requests typed line by line.\n"));
    AddProxyOptions(connect, &connectArgs.proxy, true);
    AddOptionFlags(connect, &connectArgs.options);
    connect->add_option("--log", connectArgs.log, "write the traffic log (digests redacted)")
        ->type_name("FILE");
    connect
        ->add_option(
            "--wait", connectArgs.waitMs,
            "wait at most MS ms for the replies (default " + std::to_string(kDefaultWaitMs) + ")")
        ->type_name("MS")
        ->check(IntegerIn(0, 3600000));
    CLI::Option* quiet = connect->add_flag(
        "-q,--quiet", connectArgs.quiet,
        "no status lines: standard error carries only errors; frames remain on the output");
    connect
        ->add_flag("-v,--verbose", connectArgs.verbose,
                   "the library's debug lines too (one per chunk sent, one per frame header "
                   "received), on standard error, and the connection's statistics at the end")
        ->excludes(quiet);
    connect->footer(RequestList() + "\n\nInteractive mode (no request given): " + kInteractiveHelp +
                    "\n\n" + kExitStatusHelp);

    std::string decodeFile;
    bool decodeServer = false;
    CLI::App* decode = app.add_subcommand(
        "decode",
        "Print every frame of a traffic log, read as a stream. Exit status 0 when every\n"
        "frame is whole and fits its layout; 1 for garbage, a truncated frame, a bad\n"
        "trailer, a payload that does not fit its request's layout, input that cannot\n"
        "be read, or a packet capture (pcap: read it with tshark and the dissector);\n"
        "2 for argument errors.");
    // Unlike the words of connect, FILE is a real CLI11 positional, so CLI11 itself reports it
    // when it is absent.
    decode->add_option("FILE", decodeFile, "the traffic log; - reads standard input")->required();
    decode->add_flag("--server", decodeServer, "the file holds frames from a server");

    DemoOptions demoOptions;
    ProxyArgs demoProxy;
    CLI::App* demo = app.add_subcommand(
        "demo",
        "Start a mock lobby server in this process, run a scripted session against it\n"
        "through the library, and decode the traffic log.");
    AddProxyOptions(demo, &demoProxy, false);
    demo->add_option("--log", demoOptions.logPath, "write the traffic log to FILE and keep it")
        ->type_name("FILE");
    demo->add_flag("--keep-log", demoOptions.keepLog,
                   "keep the traffic log in its private temporary directory and say where");
    demo->footer(std::string("SOCKS5 --password: ") + kSecretFormsHelp + "\n\n" + kExitStatusHelp);

    std::vector<std::string> parsed, others;
    const int found = FindSubcommand(app, args, out, err, &parsed, &others);
    if (found >= 0) return found;
    if (parsed[1] == "decode") {
        // Its FILE is CLI11's to check; "--" keeps a FILE named "-x" a file.
        parsed.push_back("--");
        parsed.insert(parsed.end(), others.begin(), others.end());
    } else if (parsed[1] == "demo" && !others.empty()) {
        // demo takes no plain words, and Parse doesn't see them, so they have to be refused here;
        // those of connect go on to RunConnect.
        return UsageError("unexpected argument '" + others[0] + "'", *demo, err);
    }
    const int status = Parse(app, parsed, out, err);
    if (status >= 0) return status;

    // A CLI::App converts to true when it was parsed. FindSubcommand accepts only registered
    // names, so if neither connect nor decode was chosen, it is demo.
    if (*connect) return RunConnect(*connect, connectArgs, others, out, err);
    if (*decode) return RunDecode(decodeFile, decodeServer, out, err);
    const int resolved = ResolveProxy(demoProxy, *demo, err, &demoOptions.proxy);
    if (resolved != 0) return resolved;
    Console console(out, err);
    const int result = RunDemo(demoOptions, console);
    Wipe(&demoOptions.proxy.password);
    return result;
}

}  // namespace tools
}  // namespace zf
