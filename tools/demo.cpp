// The demo session: both sides in one process, then the traffic log.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/platform.h"
#include "protocol/catalogue.h"
#include "tools/cli.h"
#include "tools/cli_requests.h"
#include "tools/decode.h"
#include "tools/input.h"
#include "tools/mock_server.h"
#include "tools/text.h"
#include "zeffram/zeffram.h"

namespace zf {
namespace tools {
namespace {

// The three prefixes have the same width, so the text behind them lines up although server, client
// and log lines come from different sources.
const char kServer[] = "server | ";
const char kClient[] = "client | ";
const char kLog[] = "log    | ";
// Generous: a loaded machine only makes the demo slower.
const int kDeadlineMs = 20000;
const unsigned int kHeartbeatMs = 100;
// RunHeartbeats waits until this many have been both seen and answered, so a single beat is not
// enough to pass.
const std::size_t kHeartbeats = 2;

// One request of the session. The command that queue sends must be the one named by code: RunStep
// waits for code on both sides, and CheckLog expects it in the log. queue returns false when the
// request could not be queued.
struct Step {
    const char* what;
    req::CommandCode code;
    std::function<bool(CNetConnection&)> queue;
};

// The string comes back by value. In the calls below it is a temporary that lives until the end of
// the full expression, so the pointer from c_str() is good for the whole request call but must not
// be kept after it.
zwstring W(const char* ascii) {
    return WidenSystemText(ascii);
}

// The order here is the order CheckLog demands of the log. kBanMac also marks the place of the
// heartbeats: RunSession starts them right after that step, so it has to stay between the login
// and leaving the hall.
std::vector<Step> Steps() {
    using namespace req;
    return {
        {"ask for the client version", kGetClientVer,
         [](CNetConnection& c) { return c.GetClientVer(); }},
        {"log in as alice", kLogin,
         [](CNetConnection& c) {
             return c.Login(W("alice").c_str(), W("secret").c_str(), W("second secret").c_str());
         }},
        {"fetch the game list", kGetGameList, [](CNetConnection& c) { return c.GetGameList(1); }},
        {"fetch the server list", kGetServerList,
         [](CNetConnection& c) { return c.GetServerList(1); }},
        {"sit down at table 7", kSitSeat,
         [](CNetConnection& c) { return c.SitSeat(7, 2, 0, 0, W("ready").c_str()); }},
        {"chat at the table", kSendChatMsg,
         [](CNetConnection& c) { return c.SendChatMsg(7, 0, W("hello table").c_str(), 0, 1); }},
        {"leave the seat", kLeavSeat, [](CNetConnection& c) { return c.LeavSeat(7, 2, 0); }},
        {"ask the bank for score and money", kQueryScoreMoney,
         [](CNetConnection& c) { return c.QueryScoreMoney(42); }},
        {"open the bank with its password", kAccessBank,
         [](CNetConnection& c) { return c.AccessBank(42, 1000, W("bank password").c_str()); }},
        {"bar a machine (V110, sequence counter reset first)", kBanMac,
         [](CNetConnection& c) {
             c.ResetCounter();
             return c.BanMac(42, W("00-11-22-33-44-55").c_str(), 30);
         }},
        {"leave the hall", kLeaveHall, [](CNetConnection& c) { return c.LeaveHall(42); }},
        {"log out", kLogout,
         [](CNetConnection& c) {
             // The step reports success in any case, so a logout that does not go out shows only
             // when the waits in RunStep time out.
             c.Logout(42);
             return true;
         }},
    };
}

// Queues one request and waits until the server has seen it and the client
// has its reply.
bool RunStep(const Step& step, CNetConnection& connection, MockLobbyServer& server,
             ClientSession& session, Console& console) {
    // The result is used without a null check, so each step's code must be in the catalogue.
    const req::Command* command = req::FindCommand(step.code);
    console.Out(std::string(kClient) + "== " + step.what + ": " + CliName(command->method));
    // Both counts are taken before the request is queued. Taken afterwards, they could already
    // include this request or its reply, and the waits would then ask for one more than will come.
    // With 0 seen before, the server must reach 1.
    const std::size_t seen = server.RequestCount(step.code);
    const std::size_t answered = session.ReceivedOf(step.code);
    if (!step.queue(connection)) {
        console.Err(std::string("demo: ") + command->method + " was not queued");
        return false;
    }
    // Each wait has its own deadline, so a step can take up to twice kDeadlineMs, 40 seconds,
    // before it fails. The second wait is skipped when the first one fails.
    const bool ok =
        server.WaitForRequests(step.code, seen + 1, kDeadlineMs) &&
        session.WaitFor(kDeadlineMs, [&](const std::map<std::uint16_t, std::size_t>& m) {
            // A code that has not been received yet has no entry in the map, which counts as no
            // answer. Replies are matched by the request's own code, which is what the server's
            // default reply carries.
            const auto it = m.find(step.code);
            return it != m.end() && it->second > answered;
        });
    if (!ok) console.Err(std::string("demo: no answer to ") + command->method);
    return ok;
}

// Works like RunStep, with the connection sending by itself at the interval instead of once on
// demand.
bool RunHeartbeats(CNetConnection& connection, MockLobbyServer& server, ClientSession& session,
                   Console& console) {
    console.Out(std::string(kClient) + "== heartbeats every " + std::to_string(kHeartbeatMs) +
                " ms until the server has seen " + std::to_string(kHeartbeats));
    const std::size_t seen = server.RequestCount(req::kSendHeartBeat);
    const std::size_t answered = session.ReceivedOf(req::kSendHeartBeat);
    if (!connection.StartHeartBeat(kHeartbeatMs)) {
        console.Err("demo: the heartbeat did not start");
        return false;
    }
    const bool ok =
        server.WaitForRequests(req::kSendHeartBeat, seen + kHeartbeats, kDeadlineMs) &&
        session.WaitFor(kDeadlineMs, [&](const std::map<std::uint16_t, std::size_t>& m) {
            const auto it = m.find(req::kSendHeartBeat);
            return it != m.end() && it->second >= answered + kHeartbeats;
        });
    // Stops the beats whether or not the wait succeeded. More than kHeartbeats may have gone out
    // by now, depending on timing, which is why CheckLog leaves them out of its comparison.
    connection.EndHeartBeat();
    if (!ok) console.Err("demo: the heartbeats were not seen and answered");
    return ok;
}

bool RunSession(const DemoOptions& options, MockLobbyServer& server, Console& console,
                std::vector<req::CommandCode>* sent) {
    // Declared outside the block below so that it outlives the connection, which holds a pointer
    // to it as its listener.
    ClientSession session(console, kClient, ClientSession::kStatusToOut);
    SetZefframDebugReceiver(&ClientSession::DebugLine, &session);
    bool ok = true;
    {
        CNetConnection connection;
        connection.AddClientListener(&session);
        std::string error;
        const Endpoint lobby{"127.0.0.1", server.Port()};
        if (!OpenConnection(connection, lobby, options.proxy, session, &error)) {
            console.Err("demo: " + error);
            ok = false;
        }
        const std::vector<Step> steps = Steps();
        for (std::size_t i = 0; ok && i < steps.size(); ++i) {
            ok = RunStep(steps[i], connection, server, session, console);
            // The code is added even when the step failed. That does not disturb the comparison,
            // since RunDemo calls CheckLog only after a session in which all steps succeeded.
            sent->push_back(steps[i].code);
            // Heartbeats while logged in, before leaving the hall.
            if (ok && steps[i].code == req::kBanMac) {
                ok = RunHeartbeats(connection, server, session, console);
            }
        }
        console.Out(std::string(kClient) + "== disconnecting");
        // Reached after a failed opening or step too, so the session ends the same way in each
        // case.
        connection.Disconnect();
        if (session.WasReset()) {
            console.Err("demo: the connection was reset");
            ok = false;
        }
    }
    // Cleared after the connection has been destroyed, so its last debug lines still arrive, and
    // before session goes out of scope, since the receiver was given its address.
    SetZefframDebugReceiver(nullptr, nullptr);
    return ok;
}

// Prints the log and checks it: every request in order (heartbeats aside),
// nothing malformed, and every digest redacted.
bool CheckLog(const std::string& path, const std::vector<req::CommandCode>& sent,
              Console& console) {
    std::string error;
    std::FILE* file = OpenInput(path, &error);
    if (file == nullptr) {
        console.Err("demo: " + error);
        return false;
    }
    console.Out(std::string(kLog) + "== the traffic log " + path);
    std::vector<req::CommandCode> logged;
    std::size_t digests = 0, redacted = 0;
    // The events arrive in stream order, so logged fills up in the order of the log.
    const FileReport report = DecodeFile(Sender::kClient, file, [&](const Event& event) {
        console.Out(kLog + DescribeEvent(event));
        // Garbage and truncated frames are printed but carry no request to compare. They still
        // count in report.problems, which fails the check below.
        if (event.kind != Event::kFrame) return;
        const Frame& frame = event.frame;
        if (frame.command != req::kSendHeartBeat) {
            logged.push_back(static_cast<req::CommandCode>(frame.command));
        }
        const PayloadReading reading =
            ReadRequestPayload(frame.command, frame.payload.data(), frame.payload.size());
        // Entry i of the reading belongs to field i of the catalogue layout. The loop is bounded
        // by the reading, because it holds only the fields that were complete and may be shorter
        // than the layout. It also relies on a reading with a null command having no fields.
        for (std::size_t i = 0; i < reading.fields.size(); ++i) {
            if (reading.command->fields[i].kind != req::kDigest) continue;
            ++digests;
            if (reading.fields[i].value == "redacted") ++redacted;
        }
    });
    CloseInput(file);
    if (report.readError != 0) {
        console.Err("demo: reading the traffic log " + path +
                    " failed: " + std::strerror(report.readError));
        return false;
    }
    console.Out(std::string(kLog) + CountOf(report.bytes, "byte"));
    console.Out(std::string(kLog) + CountOf(report.frames, "frame") + ", " +
                CountOf(report.problems, "problem") + ", " + std::to_string(redacted) + " of " +
                CountOf(digests, "digest") + " redacted");
    bool ok = true;
    if (report.problems != 0) {
        console.Err("demo: the traffic log has malformed frames");
        ok = false;
    }
    // Compares length as well as order, so a missing, repeated or extra request fails just as a
    // swapped one does.
    if (logged != sent) {
        console.Err("demo: the traffic log does not hold the requests in the order sent");
        ok = false;
    }
    // A log without a single digest fails too, as it would prove nothing about redaction: 3 of 3
    // passes, while 2 of 3 and 0 of 0 do not.
    if (redacted != digests || digests == 0) {
        console.Err("demo: the traffic log shows digests");
        ok = false;
    }
    return ok;
}

// An empty dir means that the user named the log, and then nothing is deleted. Errors are dropped,
// so a failed removal does not change the demo's result.
void RemovePrivateDir(const std::string& dir) {
    if (dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace

int RunDemo(const DemoOptions& options, Console& console) {
    MockLobbyServer::Options serverOptions;
    // The server calls this on its event loop threads while the client side prints from others, so
    // console gets calls from several threads and must outlive the server.
    serverOptions.print = [&console](const std::string& line) { console.Out(kServer + line); };
    MockLobbyServer server(serverOptions);
    std::string error;
    if (!server.Start(&error)) {
        console.Err("demo: " + error);
        return 1;
    }
    console.Out(std::string(kServer) + "listening on 127.0.0.1:" + std::to_string(server.Port()));

    // Without --log, the log goes into a new directory only this user may
    // enter, so that nobody can plant a link at its name or read it.
    std::string logPath = options.logPath;
    // Stays empty when the user gave a path. RemovePrivateDir depends on that to leave the user's
    // file alone.
    std::string privateDir;
    // The log is read back after the session, so it must be a file: a
    // device such as /dev/zero or /dev/full reads back without end.
    std::error_code missing;
    // With an error code this does not throw for an empty or missing path. A path that does not
    // exist yet passes the test below, and since links are followed, a link to a device is refused
    // like the device itself.
    const std::filesystem::file_status status = std::filesystem::status(logPath, missing);
    if (!logPath.empty() && std::filesystem::exists(status) &&
        !std::filesystem::is_regular_file(status)) {
        console.Err("demo: the traffic log must be a regular file, not " + logPath);
        return 1;
    }
    if (logPath.empty()) {
        if (!plat::CreatePrivateTempDirectory("zeffram-demo-", &privateDir)) {
            console.Err("demo: cannot create a private temporary directory for the traffic log");
            return 1;
        }
        logPath = (std::filesystem::path(privateDir) / "traffic.log").string();
    }
    if (!InitZeffram(logPath.c_str())) {
        // Saved first, because UninitZeffram may change errno before the message is built.
        const int why = errno;
        UninitZeffram();
        console.Err("demo: " + LogOpenFailure(logPath, why));
        RemovePrivateDir(privateDir);
        return 1;
    }
    std::vector<req::CommandCode> sent;
    bool ok = RunSession(options, server, console, &sent);
    // The client has disconnected by now, but the server may still be reading what it sent.
    // Stopping at once could cut off its last events.
    if (ok && !server.WaitForClientsEnded(1, kDeadlineMs)) {
        console.Err("demo: the server did not see the client go");
        ok = false;
    }
    // Joins the loop threads, so no server line can appear among the log lines printed later. The
    // library is then shut down before its log is read back.
    server.Stop();
    UninitZeffram();

    if (ok) ok = CheckLog(logPath, sent, console);
    // After a failure the log is kept for inspection even without keepLog. After a success only a
    // directory made here is removed.
    if (!ok || options.keepLog) {
        console.Err("demo: the traffic log stays in " + logPath);
    } else {
        RemovePrivateDir(privateDir);
    }
    console.Out(ok ? "demo: OK" : "demo: FAILED");
    return ok ? 0 : 1;
}

}  // namespace tools
}  // namespace zf
