/*
 * Turns a command line into one run of the mock server and an exit status. Option values land in
 * local variables first, are checked, and are then copied into the server's Options together with
 * two printers that write to a shared console. The calling thread then only waits, for a stop
 * signal or for enough clients to have ended, while the event-loop threads do the serving. Once
 * the server has stopped, its counters are printed as the summary. The console and the signal
 * handle are created before the server and outlive it.
 */
#include "tools/mock_server_cli.h"

#include <cstdio>

#include "platform/platform.h"
#include "protocol/catalogue.h"
#include "tools/arguments.h"
#include "tools/console.h"
#include "tools/input.h"
#include "tools/mock_server.h"
#include "tools/script.h"

namespace zf {
namespace tools {
namespace {

// Scripts are read whole; anything larger is a mistake (a load script of
// 100,000 numbered frames takes about 4 MiB).
const std::size_t kMaxScriptBytes = 16 << 20;

}  // namespace

// args[0] is skipped as the program's own name, so args must not be empty. Returns 0 after a run
// that ended in order, 1 when the script file cannot be read, the stop signals cannot be set up or
// the server cannot start, and otherwise the status of the usage error or of Parse.
int RunMockServerCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app(
        "Mock lobby server: prints every request of every client and answers it with a\n"
        "frame of the request's code (V100 below 0x100, V110 otherwise: status 0 and a\n"
        "text). One thread serves every client (--threads N: N threads). At exit (after "
        "--exit-after clients, or\n"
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
    std::size_t threads = 1;
    bool sharePort = false;
    bool quiet = false;
    app.add_option("--port", port, "listen on this port (default: a free one)")
        ->check(IntegerIn(0, 65535));
    app.add_option("--bind", bind, "listen on this IPv4 or IPv6 address (default 127.0.0.1)")
        ->type_name("ADDRESS");
    app.add_option("--script", scriptFile, "answer as this script says")->type_name("FILE");
    app.add_option("--exit-after", exitAfter,
                   "exit once N clients have come and gone; 0 (the default): run until "
                   "interrupted")
        ->type_name("N")
        ->check(IntegerIn(0, 1000000000));
    app.add_option("--max-clients", maxClients,
                   "serve at most N clients at once (default " +
                       std::to_string(MockLobbyServer::kDefaultMaxClients) +
                       "); more wait to be accepted")
        ->type_name("N")
        ->check(IntegerIn(1, 1000000));
    app.add_option("--threads", threads,
                   "serve on N event-loop threads, each listening on the port, which they "
                   "share (Linux: SO_REUSEPORT); default 1")
        ->type_name("N")
        ->check(IntegerIn(1, 256));
    app.add_flag("--share-port", sharePort,
                 "listen on a shared port also with one thread, so that further servers started "
                 "with --share-port take clients of the same port (Linux)");
    app.add_flag("-q,--quiet", quiet,
                 "no line per client or request; the listening line, errors and the summary "
                 "remain");
    std::vector<std::string> optionWords, others;
    std::string error;
    // Runs ahead of Parse so that a stray word gets the message below, which names it.
    if (!SplitOptions(app, std::vector<std::string>(args.begin() + 1, args.end()), &optionWords,
                      &others, &error)) {
        return UsageError(error, app, err);
    }
    if (!others.empty()) {
        return UsageError(
            "unexpected argument '" + others[0] + "' (this program takes only options)", app, err);
    }
    const int parsed = Parse(app, args, out, err);
    // A negative result means go on; 0 or more is already the exit status.
    if (parsed >= 0) return parsed;

    MockLobbyServer::Options options;
    if (!ParseListenAddress(bind, &options.address, &error)) {
        return UsageError("--bind: " + error, app, err);
    }
    // Without --script, options.script keeps its default, and the server answers each request with
    // one reply.
    if (!scriptFile.empty()) {
        std::string text;
        if (!ReadSmallFile(scriptFile, kMaxScriptBytes, &text, &error)) {
            err << "error: " << error << "\n";
            return 1;
        }
        // A fault of the script, not of the command line: no pointer to the help.
        if (!ParseScript(text, &options.script, &error)) {
            err << "error: " << scriptFile << ": " << error << "\n";
            return kUsageError;
        }
    }
    Console console(out, err);
    // The range check on --port keeps this cast from cutting anything off: 65535 is the largest
    // value that gets here.
    options.port = static_cast<std::uint16_t>(port);
    options.maxClients = maxClients;
    options.threads = threads;
    options.sharePort = sharePort;
    // The printers hold a reference to console and are called from the event-loop threads, so
    // console must live longer than the server. With --quiet, print stays null, which the server
    // takes as no client lines; warn is set either way.
    if (!quiet) options.print = [&console](const std::string& line) { console.Out(line); };
    options.warn = [&console](const std::string& line) { console.Err(line); };
    plat::SignalHandle stop = plat::SignalCreate();
    // Done before the listening line is printed, so a caller that waits for that line can send a
    // stop signal at once and still get the summary.
    if (stop == nullptr || !plat::SetStopRequestSignal(stop)) {
        console.Err("error: cannot handle the stop signals");
        if (stop != nullptr) plat::SignalClose(stop);
        return 1;
    }
    int status = 0;
    {
        // Lives in a block of its own so that its destructor has run before the signal handle is
        // closed. A failed Start sets status instead of returning, so that the cleanup after the
        // block still happens.
        MockLobbyServer server(options);
        if (!server.Start(&error)) {
            console.Err("error: " + error);
            status = 1;
        } else {
            // Prints server.Port(), not port: with --port 0 the system picks the number, and this
            // line is where the user learns it.
            console.Out("listening on " + DescribeListenAddress(options.address, server.Port()));
            if (server.ClientRoom() < maxClients) {
                console.Err("warning: the descriptor limit of this process (" +
                            std::to_string(server.DescriptorLimit()) +
                            ", the most it may raise it to) holds " +
                            std::to_string(server.ClientRoom()) +
                            " clients at once; further ones wait to be accepted (more servers with "
                            "--share-port on the same port serve the rest)");
            }
            // With --exit-after, each turn waits up to 100 ms for the count and then polls the
            // signal without waiting, so a stop request is noticed within about 100 ms. Clients
            // count when their connection ends: with 3, two finished clients and one still
            // connected keep the server running.
            if (exitAfter == 0) {
                plat::SignalWait(stop, plat::kWaitForever);
            } else {
                // Checks the stop request between waits for the clients.
                while (!server.WaitForClientsEnded(exitAfter, 100) && !plat::SignalWait(stop, 0)) {
                }
            }
            // Stops before the counters are read, so that they no longer move: the two
            // RequestCounts calls below then agree, and the total is the sum of the lines printed.
            server.Stop();
            for (const auto& entry : server.RequestCounts()) {
                const req::Command* command = req::FindCommand(entry.first);
                char code[16];
                // A code without a catalogue entry is printed as hex, e.g. 7 as 0x0007. A 16-bit
                // code takes six characters and the terminating null, which fits the buffer.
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
    // Unhooks the handle before it is closed, so that a late signal does not reach a closed one.
    plat::SetStopRequestSignal(nullptr);
    plat::SignalClose(stop);
    return status;
}

}  // namespace tools
}  // namespace zf
