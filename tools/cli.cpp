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
#include "zeffram/zeffram.h"

namespace zf {
namespace tools {
namespace {

const int kUsageError = 2;
// Scripts and password files are read whole; anything larger is a mistake.
const std::size_t kMaxScriptBytes = 1 << 20;
const std::size_t kDecodeChunkBytes = 1 << 16;

// "zeffram-cli 0.2.0", and the loaded library's version when it differs.
void AddVersionFlag(CLI::App* app) {
    std::string text = app->get_name() + " " ZEFFRAM_VERSION_STRING;
    const std::string loaded = GetZefframVersion(nullptr, nullptr, nullptr);
    if (loaded != ZEFFRAM_VERSION_STRING) text += " (library " + loaded + ")";
    app->set_version_flag("--version", text, "print the version and exit");
}

const CLI::Validator kEndpoint(
    [](std::string& text) {
        Endpoint endpoint;
        return ParseEndpoint(text, &endpoint) ? std::string()
                                              : "'" + text + "' is not HOST:PORT (port 1..65535)";
    },
    "");

// Help with a usage line of its own, for a command whose words after the
// options are parsed here rather than by CLI11.
class UsageFormatter : public CLI::Formatter {
  public:
    explicit UsageFormatter(std::string usage) : usage_(std::move(usage)) {}
    std::string make_usage(const CLI::App*, std::string) const override { return usage_; }

  private:
    std::string usage_;
};

// The proxy options of connect and demo, as given.
struct ProxyArgs {
    std::string socks4, socks5, user, password, passwordFile;
    CLI::Option* socks4Option = nullptr;
    CLI::Option* userOption = nullptr;
    CLI::Option* passwordOption = nullptr;
    CLI::Option* passwordFileOption = nullptr;
};

void AddProxyOptions(CLI::App* app, ProxyArgs* args, bool socks4) {
    CLI::Option* socks5 = app->add_option("--socks5", args->socks5, "go through this SOCKS5 proxy")
                              ->type_name("HOST:PORT")
                              ->check(kEndpoint);
    if (socks4) {
        args->socks4Option =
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
                        "SOCKS5 password; '-' asks for it without echo (preferred: the "
                        "command line is visible to other users)")
            ->type_name("PASSWORD|-");
    args->passwordFileOption =
        app->add_option("--password-file", args->passwordFile,
                        "read the SOCKS5 password from the first line of FILE")
            ->type_name("FILE")
            ->excludes(args->passwordOption);
}

// Reads the password where the options say; false with *error.
bool ResolveProxy(const ProxyArgs& args, std::ostream& err, ProxySettings* proxy,
                  std::string* error) {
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
        *error = "--user and the password options need --socks5";
        return false;
    }
    if (user != password) {
        *error = user ? "--user needs --password-file FILE or --password - (asks for it)"
                      : "a password needs --user";
        return false;
    }
    if (!user) return true;
    if (args.user.empty()) {
        *error = "--user needs a name";
        return false;
    }
    proxy->user = args.user;
    if (args.passwordFileOption->count() != 0) {
        std::ifstream file(args.passwordFile, std::ios::binary);
        if (!file) {
            *error = "cannot read the password file " + args.passwordFile;
            return false;
        }
        std::getline(file, proxy->password);
    } else if (args.password == "-") {
        err << "SOCKS5 password for " << args.user << ": " << std::flush;
        const bool quiet = plat::SetInputEcho(false);
        std::getline(std::cin, proxy->password);
        if (quiet) plat::SetInputEcho(true);
        err << "\n";  // the line end was not echoed either
    } else {
        proxy->password = args.password;
    }
    if (!proxy->password.empty() && proxy->password.back() == '\r') proxy->password.pop_back();
    return true;
}

int UsageError(const std::string& message, const CLI::App& app, std::ostream& err) {
    err << "error: " << message << "\n\n" << app.help();
    return kUsageError;
}

// Parses args with app; returns -1 when parsing succeeded, else the exit status
// (0 after --help).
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
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what(), app, err);
    }
    return -1;
}

struct ConnectArgs {
    ProxyArgs proxy;
    std::string log;
    unsigned int heartbeat = 0;
    unsigned int waitMs = 2000;
};

int RunConnect(CLI::App& app, CLI::App& sub, const ConnectArgs& args, std::ostream& out,
               std::ostream& err) {
    std::vector<std::string> words = sub.remaining();
    if (std::find(words.begin(), words.end(), "--help") != words.end() ||
        std::find(words.begin(), words.end(), "-h") != words.end()) {
        out << app.help();
        return 0;
    }
    if (words.empty()) return UsageError("missing HOST:PORT", app, err);
    Endpoint server;
    if (!ParseEndpoint(words[0], &server)) {
        return UsageError("'" + words[0] + "' is not HOST:PORT (port 1..65535)", app, err);
    }
    std::vector<QueuedRequest> requests;
    std::string error;
    if (!ParseCliRequests(std::vector<std::string>(words.begin() + 1, words.end()), &requests,
                          &error)) {
        return UsageError(error, app, err);
    }
    ProxySettings proxy;
    if (!ResolveProxy(args.proxy, err, &proxy, &error)) return UsageError(error, app, err);

    Console console(out, err);
    if (!InitZeffram(args.log.empty() ? nullptr : args.log.c_str())) {
        UninitZeffram();
        console.Err("error: cannot open the traffic log " + args.log);
        return 1;
    }
    ClientSession session(console, "");
    SetZefframDebugReceiver(&ClientSession::DebugLine, &session);
    bool ok = true;
    {
        CNetConnection connection;
        connection.AddClientListener(&session);
        if (!OpenConnection(connection, server, proxy, console, "", &error)) {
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
                    console.Out("-> " + shown + ")");
                } else {
                    console.Err("error: " + shown +
                                ") was not queued (the send queue is full "
                                "or a text is too long)");
                    ok = false;
                }
            }
            // Until every request has had a frame back; with a heartbeat the
            // whole time, so that its frames can be seen.
            const std::size_t expected = requests.size();
            const bool heartbeat = args.heartbeat != 0;
            session.WaitFor(static_cast<int>(args.waitMs),
                            [&](const std::map<std::uint16_t, std::size_t>& received) {
                                std::size_t total = 0;
                                for (const auto& entry : received) total += entry.second;
                                return !heartbeat && total >= expected;
                            });
            connection.EndHeartBeat();
            connection.Disconnect();
            console.Out("closed: " + std::to_string(requests.size()) + " requests, " +
                        std::to_string(session.Received()) + " frames received");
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
        "method's parameters; numbers decimal or 0x-hex. PASSWORD-like texts travel only\n"
        "as digests and are never printed. Requests:\n";
    for (const CliRequest& r : CliRequests()) text += "  " + CliUsage(r) + "\n";
    return text;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app("Command-line client of the zeffram lobby library.", "zeffram-cli");
    app.require_subcommand(1);

    ConnectArgs connectArgs;
    CLI::App* connect = app.add_subcommand(
        "connect",
        "Connect to a lobby server, queue requests, print every frame received, then close.");
    connect->formatter(std::make_shared<UsageFormatter>(
        "Usage: zeffram-cli connect [OPTIONS] HOST:PORT REQUEST [ARGS...] [REQUEST [ARGS...]]...\n"
        "(the options go before HOST:PORT)\n"));
    AddProxyOptions(connect, &connectArgs.proxy, true);
    connect->add_option("--heartbeat", connectArgs.heartbeat, "send a heartbeat every MS ms")
        ->type_name("MS")
        ->check(CLI::Range(1u, 3600000u));
    connect->add_option("--log", connectArgs.log, "write the traffic log (digests redacted)")
        ->type_name("FILE");
    connect
        ->add_option("--wait", connectArgs.waitMs,
                     "wait at most MS ms for the replies (default 2000)")
        ->type_name("MS")
        ->check(CLI::Range(0u, 3600000u));
    connect->prefix_command();
    connect->footer(RequestList());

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

    const int parsed = Parse(app, args, out, err);
    if (parsed >= 0) return parsed;

    if (*connect) return RunConnect(app, *connect, connectArgs, out, err);
    if (*decode) return RunDecode(decodeFile, decodeServer, out, err);
    std::string error;
    if (!ResolveProxy(demoProxy, err, &demoOptions.proxy, &error)) {
        return UsageError(error, app, err);
    }
    Console console(out, err);
    return RunDemo(demoOptions, console);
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
