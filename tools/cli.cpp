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
#include "tools/cli_requests.h"
#include "tools/decode.h"
#include "tools/input.h"
#include "tools/mock_server.h"
#include "tools/secret.h"
#include "zeffram/zeffram.h"

namespace zf {
namespace tools {
namespace {

const int kUsageError = 2;
// Scripts and password files are read whole; anything larger is a mistake
// (a load script of 100,000 numbered frames takes about 4 MiB).
const std::size_t kMaxScriptBytes = 16 << 20;
const std::size_t kDecodeChunkBytes = 1 << 16;
const unsigned int kDefaultWaitMs = 2000;

// "zeffram-cli 0.2.0", and the loaded library's version when it differs.
void AddVersionFlag(CLI::App* app) {
    std::string text = app->get_name() + " " ZEFFRAM_VERSION_STRING;
    const std::string loaded = GetZefframVersion(nullptr, nullptr, nullptr);
    if (loaded != ZEFFRAM_VERSION_STRING) text += " (library " + loaded + ")";
    app->set_version_flag("--version", text, "print the version and exit");
}

const CLI::Validator kEndpoint([](std::string& text) { return EndpointProblem(text); }, "");

// Help with a usage line of its own, for a command whose words after the
// options are parsed here rather than by CLI11.
class UsageFormatter : public CLI::Formatter {
  public:
    explicit UsageFormatter(std::string usage) : m_usage(std::move(usage)) {}
    std::string make_usage(const CLI::App*, std::string) const override { return m_usage; }

  private:
    std::string m_usage;
};

// The proxy options of connect and demo, as given.
struct ProxyArgs {
    std::string socks4, socks5, user, password, passwordFile;
    CLI::Option* userOption = nullptr;
    CLI::Option* passwordOption = nullptr;
    CLI::Option* passwordFileOption = nullptr;
};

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
    args->passwordFileOption =
        app->add_option("--password-file", args->passwordFile,
                        "read the SOCKS5 password from the first line of FILE")
            ->type_name("FILE")
            ->excludes(args->passwordOption);
}

int UsageError(const std::string& message, const CLI::App& app, std::ostream& err) {
    err << "error: " << message << "\n\n" << app.help();
    return kUsageError;
}

// Reads the password where the options say. 0, or the exit status after
// printing what is wrong.
int ResolveProxy(const ProxyArgs& args, const CLI::App& app, std::ostream& err,
                 ProxySettings* proxy) {
    const bool user = args.userOption->count() != 0;
    const bool password =
        args.passwordOption->count() != 0 || args.passwordFileOption->count() != 0;
    if (!args.socks4.empty()) {
        proxy->version = 4;
        ParseEndpoint(args.socks4, &proxy->at);
    } else if (!args.socks5.empty()) {
        proxy->version = 5;
        ParseEndpoint(args.socks5, &proxy->at);
    }
    if ((user || password) && proxy->version != 5) {
        return UsageError("--user and the password options need --socks5", app, err);
    }
    if (user != password) {
        return UsageError(user ? "--user needs --password SECRET or --password-file FILE"
                               : "a password needs --user",
                          app, err);
    }
    if (!user) return 0;
    if (args.user.empty()) return UsageError("--user needs a name", app, err);
    proxy->user = args.user;
    std::string error;
    if (args.passwordFileOption->count() != 0) {
        if (ReadSecretFile(args.passwordFile, &proxy->password, &error)) return 0;
        err << "error: --password-file: " << error << "\n";
        return 1;
    }
    const int status = ResolveSecret(args.password, "SOCKS5 password for " + args.user, err,
                                     &proxy->password, &error);
    if (status == kUsageError) return UsageError(error, app, err);
    if (status != 0) err << "error: " << error << "\n";
    return status;
}

// Parses args with app; returns -1 when parsing succeeded, else the exit status
// (0 after --help or --version).
int Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
          std::ostream& err) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return 0;
    } catch (const CLI::ExtrasError& e) {
        // "The following arguments were not expected" names them all; the
        // first is the one to mend.
        std::string first = e.what();
        const std::size_t colon = first.find(": ");
        if (colon != std::string::npos) first = first.substr(colon + 2);
        first = first.substr(0, first.find(' '));
        return UsageError(
            (!first.empty() && first[0] == '-' ? "unknown option '" : "unexpected argument '") +
                first + "'",
            app, err);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what(), app, err);
    }
    return -1;
}

struct ConnectArgs {
    ProxyArgs proxy;
    std::string log;
    unsigned int heartbeat = 0;
    unsigned int waitMs = kDefaultWaitMs;
    bool quiet = false;
};

// What did not come back: one line per request whose reply is missing, in
// the order queued (replies are matched by command code, oldest first).
std::vector<std::string> MissingReplies(const std::vector<QueuedRequest>& requests,
                                        std::map<std::uint16_t, std::size_t> received) {
    std::vector<std::string> missing;
    for (const QueuedRequest& r : requests) {
        const std::uint16_t code = CliRequestCode(*r.request);
        std::size_t& left = received[code];
        if (left != 0) {
            --left;
        } else {
            missing.push_back(CliName(r.request->method) + " (" + CommandName(code) + ")");
        }
    }
    return missing;
}

int RunConnect(CLI::App& app, CLI::App& sub, ConnectArgs& args, std::ostream& out,
               std::ostream& err) {
    std::vector<std::string> words = sub.remaining();
    if (std::find(words.begin(), words.end(), "--help") != words.end() ||
        std::find(words.begin(), words.end(), "-h") != words.end()) {
        out << app.help();
        return 0;
    }
    if (words.empty()) return UsageError("missing HOST:PORT", app, err);
    if (words[0].size() > 1 && words[0][0] == '-') {
        return UsageError("unknown option '" + words[0] + "'", app, err);
    }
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
        UninitZeffram();
        console.Err("error: cannot open the traffic log " + args.log);
        return 1;
    }
    ClientSession session(console, "",
                          args.quiet ? ClientSession::kStatusOff : ClientSession::kStatusToErr);
    SetZefframDebugReceiver(&ClientSession::DebugLine, &session);
    bool ok = true;
    {
        CNetConnection connection;
        connection.AddClientListener(&session);
        const bool opened = OpenConnection(connection, server, proxy, session, &error);
        Wipe(&proxy.password);
        if (!opened) {
            console.Err("error: " + error);
            ok = false;
        } else {
            if (args.heartbeat != 0 && !connection.StartHeartBeat(args.heartbeat)) {
                console.Err("error: the heartbeat did not start");
                ok = false;
            }
            for (const QueuedRequest& r : requests) {
                std::string shown = CliName(r.request->method) + "(";
                for (std::size_t i = 0; i < r.args.size(); ++i) {
                    shown += (i != 0 ? ", " : "") + r.args[i].shown;
                }
                if (r.request->queue(connection, r.args)) {
                    session.Status("-> " + shown + ")");
                } else {
                    console.Err("error: " + shown +
                                ") was not queued (the send queue is full "
                                "or a text is too long)");
                    ok = false;
                }
            }
            WipeArgs(&requests);
            // Until every request has its reply; with a heartbeat the whole
            // time, so that its frames can be seen.
            const bool heartbeat = args.heartbeat != 0;
            std::vector<std::string> missing;
            session.WaitFor(static_cast<int>(args.waitMs),
                            [&](const std::map<std::uint16_t, std::size_t>& received) {
                                missing = MissingReplies(requests, received);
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
        }
    }
    SetZefframDebugReceiver(nullptr, nullptr);
    UninitZeffram();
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
    const Sender sender = server ? Sender::kServer : Sender::kClient;
    FrameDecoder decoder(sender);
    std::size_t bytes = 0, frames = 0, problems = 0;
    const auto drain = [&] {
        Event event;
        while (decoder.Next(&event)) {
            out << DescribeEvent(event) << "\n";
            if (event.kind == Event::kFrame) ++frames;
            if (IsProblem(sender, event)) ++problems;
        }
    };
    std::vector<unsigned char> chunk(kDecodeChunkBytes);
    bool readFailed = false;
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
        bytes += n;
        decoder.Feed(chunk.data(), n);
        drain();
        if (n < chunk.size()) {
            readFailed = std::ferror(file) != 0;
            if (readFailed) error = std::strerror(errno);
            break;
        }
    }
    CloseInput(file);
    decoder.Finish();
    drain();
    out << CountOf(bytes, "byte") << ": " << CountOf(frames, "frame") << ", "
        << CountOf(problems, "problem") << "\n";
    if (readFailed) {
        err << "error: reading " << path << " failed after " << CountOf(bytes, "byte") << ": "
            << error << "\n";
        return 1;
    }
    return problems == 0 ? 0 : 1;
}

std::string RequestList() {
    std::string text =
        "REQUEST: one or more requests, each with its arguments in the order of the\n"
        "method's parameters; numbers decimal or 0x-hex.\n"
        "Each request waits for a reply frame of its own command code, shown in\n"
        "brackets (the mock server answers every request so); --wait MS is how long.\n"
        "Secret arguments (PASSWORD and the other names below that travel only as\n"
        "digests, and the SOCKS5 --password) are never printed: ";
    text += kSecretFormsHelp;
    text += "\nRequests:\n";
    for (const CliRequest& r : CliRequests()) {
        std::string line = "  " + CliUsage(r);
        line.resize(std::max<std::size_t>(line.size() + 1, 58), ' ');
        char code[16];
        std::snprintf(code, sizeof code, "[0x%04X]", CliRequestCode(r));
        text += line + code + "\n";
    }
    std::string secrets;
    for (const CliRequest& r : CliRequests()) {
        for (const Param& p : r.params) {
            if (p.secret) secrets += " " + CliName(r.method) + ":" + p.name;
        }
    }
    return text + "Secret arguments:" + secrets + "\n";
}

const char kExitStatusHelp[] =
    "Exit status: 0 done (connect: every request queued and answered, the connection\n"
    "ended by this tool); 1 a failure (cannot connect, a reply missing, the connection\n"
    "ended by the server or an error, input that cannot be read, a malformed log);\n"
    "2 an argument error. Status lines go to standard error (connect -q: none).";

const char* const kSubcommands[] = {"connect", "decode", "demo"};

// Words before the subcommand are looked at here: CLI11 would report any of
// them as a missing subcommand.
int CheckSubcommand(const std::vector<std::string>& args, const CLI::App& app, std::ostream& err) {
    std::string names;
    for (const char* name : kSubcommands) names += std::string(names.empty() ? "" : ", ") + name;
    if (args.size() < 2) return UsageError("a subcommand is required: " + names, app, err);
    const std::string& first = args[1];
    if (first == "-h" || first == "--help" || first == "--help-all" || first == "--version") {
        return -1;
    }
    for (const char* name : kSubcommands) {
        if (first == name) return -1;
    }
    if (first.size() > 1 && first[0] == '-') {
        return UsageError("unknown option '" + first + "' (options follow the subcommand)", app,
                          err);
    }
    return UsageError("unknown subcommand '" + first + "' (one of " + names + ")", app, err);
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app("Command-line client of the zeffram lobby library.", "zeffram-cli");
    app.require_subcommand(1);
    AddVersionFlag(&app);
    app.footer(kExitStatusHelp);

    ConnectArgs connectArgs;
    CLI::App* connect = app.add_subcommand(
        "connect",
        "Connect to a lobby server, queue requests, print every frame received, then close.");
    connect->formatter(std::make_shared<UsageFormatter>(
        "Usage: zeffram-cli connect [OPTIONS] HOST:PORT REQUEST [ARGS...] [REQUEST [ARGS...]]...\n"
        "(the options go before HOST:PORT; HOST is an IPv4 address or a host name)\n"));
    AddProxyOptions(connect, &connectArgs.proxy, true);
    connect->add_option("--heartbeat", connectArgs.heartbeat, "send a heartbeat every MS ms")
        ->type_name("MS")
        ->check(CLI::Range(1u, 3600000u));
    connect->add_option("--log", connectArgs.log, "write the traffic log (digests redacted)")
        ->type_name("FILE");
    connect
        ->add_option(
            "--wait", connectArgs.waitMs,
            "wait at most MS ms for the replies (default " + std::to_string(kDefaultWaitMs) + ")")
        ->type_name("MS")
        ->check(CLI::Range(0u, 3600000u));
    connect->add_flag("-q,--quiet", connectArgs.quiet,
                      "no status lines (progress, debug lines); frames and errors remain");
    connect->prefix_command();
    connect->footer(RequestList() + "\n" + kExitStatusHelp);

    std::string decodeFile;
    bool decodeServer = false;
    CLI::App* decode = app.add_subcommand(
        "decode",
        "Print every frame of a traffic log, read as a stream. Exit status 0 when every\n"
        "frame is whole and fits its layout; 1 for garbage, a truncated frame, a bad\n"
        "trailer, a payload that does not fit its request's layout, or input that cannot\n"
        "be read; 2 for argument errors.");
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

    const int checked = CheckSubcommand(args, app, err);
    if (checked >= 0) return checked;
    const int parsed = Parse(app, args, out, err);
    if (parsed >= 0) return parsed;

    if (*connect) return RunConnect(app, *connect, connectArgs, out, err);
    if (*decode) return RunDecode(decodeFile, decodeServer, out, err);
    const int status = ResolveProxy(demoProxy, app, err, &demoOptions.proxy);
    if (status != 0) return status;
    Console console(out, err);
    const int result = RunDemo(demoOptions, console);
    Wipe(&demoOptions.proxy.password);
    return result;
}

int RunMockServerCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app(
        "Mock lobby server: prints every request of every client and answers it with a\n"
        "frame of the request's code (V100 below 0x100, V110 otherwise: status 0 and a\n"
        "text). One thread serves every client. At exit (after --exit-after clients, or\n"
        "on Ctrl+C / SIGTERM) it prints 'requests NAME COUNT' per request name seen,\n"
        "'requests total COUNT' and 'clients total COUNT'.\n"
        "Script rules (--script FILE), one per line, '#' for comments:\n"
        "  on connect|any|NAME|CODE [after MS] reply|close|reset|ignore\n"
        "  on connect|any|NAME|CODE [after MS] send v100|v110 CODE [ITEM ...]\n"
        "  ITEM: u8:N u16:N u32:N i32:N i64:N text:WORD text:\"a b\" hex:0a0b\n"
        "  MS: 0.." +
            std::to_string(kMaxScriptDelayMs) + " (an hour)",
        "zeffram-mock-server");
    AddVersionFlag(&app);
    unsigned int port = 0;
    std::string bind = "127.0.0.1";
    std::string scriptFile;
    std::size_t exitAfter = 0;
    std::size_t maxClients = MockLobbyServer::kDefaultMaxClients;
    bool quiet = false;
    app.add_option("--port", port, "listen on this port (default: a free one)")
        ->check(CLI::Range(0u, 65535u));
    app.add_option("--bind", bind, "listen on this IPv4 address (default 127.0.0.1)")
        ->type_name("ADDRESS");
    app.add_option("--script", scriptFile, "answer as this script says")->type_name("FILE");
    app.add_option("--exit-after", exitAfter,
                   "exit once N clients have come and gone; 0 (the default): run until "
                   "interrupted")
        ->type_name("N");
    app.add_option("--max-clients", maxClients,
                   "serve at most N clients at once (default " +
                       std::to_string(MockLobbyServer::kDefaultMaxClients) +
                       "); more wait to be accepted")
        ->type_name("N")
        ->check(CLI::Range(static_cast<std::size_t>(1), static_cast<std::size_t>(1000000)));
    app.add_flag("-q,--quiet", quiet,
                 "no line per client or request; the listening line, errors and the summary "
                 "remain");
    const int parsed = Parse(app, args, out, err);
    if (parsed >= 0) return parsed;

    MockLobbyServer::Options options;
    std::string error;
    if (!ParseListenAddress(bind, &options.addressNet, &error)) {
        return UsageError("--bind: " + error, app, err);
    }
    if (!scriptFile.empty()) {
        std::string text;
        if (!ReadSmallFile(scriptFile, kMaxScriptBytes, &text, &error)) {
            err << "error: " << error << "\n";
            return 1;
        }
        if (!ParseScript(text, &options.script, &error)) {
            return UsageError(scriptFile + ": " + error, app, err);
        }
    }
    Console console(out, err);
    options.port = static_cast<std::uint16_t>(port);
    options.maxClients = maxClients;
    if (!quiet) options.print = [&console](const std::string& line) { console.Out(line); };
    options.warn = [&console](const std::string& line) { console.Err(line); };
    plat::SignalHandle stop = plat::SignalCreate();
    if (stop == nullptr || !plat::SetStopRequestSignal(stop)) {
        console.Err("error: cannot handle the stop signals");
        if (stop != nullptr) plat::SignalClose(stop);
        return 1;
    }
    int status = 0;
    {
        MockLobbyServer server(options);
        if (!server.Start(&error)) {
            console.Err("error: " + error);
            status = 1;
        } else {
            console.Out("listening on " + bind + ":" + std::to_string(server.Port()));
            if (exitAfter == 0) {
                plat::SignalWait(stop, plat::kWaitForever);
            } else {
                // Checks the stop request between waits for the clients.
                while (!server.WaitForClientsEnded(exitAfter, 100) && !plat::SignalWait(stop, 0)) {
                }
            }
            server.Stop();
            for (const auto& entry : server.RequestCounts()) {
                const req::Command* command = req::FindCommand(entry.first);
                char code[16];
                std::snprintf(code, sizeof code, "0x%04X", entry.first);
                console.Out(std::string("requests ") +
                            (command != nullptr ? command->method : code) + " " +
                            std::to_string(entry.second));
            }
            std::size_t total = 0;
            for (const auto& entry : server.RequestCounts()) total += entry.second;
            console.Out("requests total " + std::to_string(total));
            console.Out("clients total " + std::to_string(server.ClientsAccepted()));
        }
    }
    plat::SetStopRequestSignal(nullptr);
    plat::SignalClose(stop);
    return status;
}

}  // namespace tools
}  // namespace zf
