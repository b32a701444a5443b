#include "tools/mock_server.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "zeffram/zeffram.h"

namespace zf {
namespace tools {
namespace {

typedef std::chrono::steady_clock Clock;

const std::size_t kReadBytes = 65536;
// Connections taken per readiness of the listener, so that a flood of new
// clients does not starve the ones being served.
const int kAcceptsPerTurn = 64;

std::string WireName(bool v110, std::uint16_t command) {
    return (v110 ? "V110 " : "V100 ") + CommandName(command);
}

// Dotted form of an IPv4 address in network byte order.
std::string DescribeIPv4(std::uint32_t addressNet) {
    const unsigned char* octets = reinterpret_cast<const unsigned char*>(&addressNet);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]);
}

int MillisecondsUntil(Clock::time_point due, Clock::time_point now) {
    if (due <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
}

}  // namespace

MockLobbyServer::Options::Options() : addressNet(plat::ParseIPv4("127.0.0.1")) {}

bool ParseListenAddress(const std::string& text, std::uint32_t* addressNet, std::string* error) {
    if (text.find(':') != std::string::npos) {
        *error = "'" + text + "' is an IPv6 address: only IPv4 is supported";
        return false;
    }
    // inet_addr takes shorthands such as "127.1"; only the dotted quad is meant here.
    int dots = 0;
    for (char c : text) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            dots = -1;
            break;
        }
    }
    const std::uint32_t address = plat::ParseIPv4(text.c_str());
    if (dots != 3 || (address == 0xFFFFFFFFu && text != "255.255.255.255")) {
        *error = "'" + text + "' is not an IPv4 address such as 127.0.0.1";
        return false;
    }
    *addressNet = address;
    return true;
}

// The event loop and everything it owns; lives on the loop thread only.
class MockLobbyServer::Loop {
  public:
    explicit Loop(MockLobbyServer& server) : server_(server), options_(server.options_) {}
    ~Loop();
    void Run();

  private:
    // A rule whose action waits for its delay.
    struct Timer {
        std::size_t client;
        const ScriptRule* rule;
        std::uint16_t request;
    };
    typedef std::multimap<Clock::time_point, Timer> Timers;

    struct Client {
        std::size_t id = 0;
        plat::Socket socket = plat::kInvalidSocket;
        std::uint32_t sequence = 0;  // of the server's V110 frames
        FrameDecoder decoder{Sender::kClient};
        Bytes output;  // not yet sent, from outputStart on
        std::size_t outputStart = 0;
        // Once set, nothing more is read or answered; the connection ends
        // (with a reset when asked) as soon as the output has gone.
        bool ending = false;
        bool resetAtEnd = false;
        std::vector<Timers::iterator> timers;

        std::size_t Pending() const { return output.size() - outputStart; }
        std::string Who() const { return "client " + std::to_string(id) + ": "; }
    };

    void Print(const std::string& line) {
        if (options_.print) options_.print(line);
    }
    void Warn(const std::string& line) {
        if (options_.warn) options_.warn(line);
    }
    void Accept(Clock::time_point now);
    void RunDueTimers(Clock::time_point now);
    void Read(Client* c, std::vector<unsigned char>* buffer);
    void HandleEvent(Client* c, const Event& event);
    void RunAction(Client* c, const ScriptRule& rule, std::uint16_t request);
    void Schedule(Client* c, const ScriptRule& rule, std::uint16_t request);
    void SendFrame(Client* c, bool v110, std::uint16_t command, const Bytes& payload);
    void Flush(Client* c);
    void EndWhenSent(Client* c, bool reset);
    void End(Client* c, bool reset);
    Client* Find(std::size_t id);

    MockLobbyServer& server_;
    const Options& options_;
    std::unordered_map<std::size_t, std::unique_ptr<Client>> clients_;
    Timers timers_;
    Clock::time_point acceptPausedUntil_;
    bool descriptorsShort_ = false;  // said once until an accept succeeds again
};

MockLobbyServer::Loop::~Loop() {
    for (auto& entry : clients_) plat::SocketClose(entry.second->socket);
}

MockLobbyServer::Loop::Client* MockLobbyServer::Loop::Find(std::size_t id) {
    const auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second.get();
}

void MockLobbyServer::Loop::Run() {
    std::vector<plat::PollEntry> entries;
    std::vector<std::size_t> ids;  // entries[i + 1] is the client ids[i]
    std::vector<unsigned char> buffer(kReadBytes);
    for (;;) {
        if (plat::SignalWait(server_.wake_, 0)) return;
        Clock::time_point now = Clock::now();
        const bool accepting = clients_.size() < options_.maxClients && now >= acceptPausedUntil_;
        entries.clear();
        ids.clear();
        entries.push_back({server_.listener_, accepting, false, false, false});
        for (const auto& entry : clients_) {
            const Client& c = *entry.second;
            const bool wantRead = !c.ending && c.Pending() < kMaxPendingOutput;
            entries.push_back({c.socket, wantRead, c.Pending() != 0, false, false});
            ids.push_back(c.id);
        }
        int timeout = -1;
        if (!timers_.empty()) timeout = MillisecondsUntil(timers_.begin()->first, now);
        if (!accepting && clients_.size() < options_.maxClients) {
            const int pause = MillisecondsUntil(acceptPausedUntil_, now);
            timeout = timeout < 0 ? pause : std::min(timeout, pause);
        }
        if (plat::PollSockets(entries.data(), entries.size(), server_.wake_, timeout) < 0) {
            Warn("error: waiting for the sockets failed (" +
                 std::string(GetZefframErrorText(plat::LastSocketError())) + ")");
            return;
        }
        now = Clock::now();
        RunDueTimers(now);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const plat::PollEntry& e = entries[i + 1];
            Client* c = Find(ids[i]);  // a timer above may have ended it
            if (c == nullptr) continue;
            if (e.writable) Flush(c);
            // A timer or the flush above may have ended it or set it ending.
            c = Find(ids[i]);
            if (e.readable && c != nullptr && !c->ending) Read(c, &buffer);
        }
        if (entries[0].readable) Accept(now);
    }
}

void MockLobbyServer::Loop::Accept(Clock::time_point now) {
    for (int i = 0; i < kAcceptsPerTurn && clients_.size() < options_.maxClients; ++i) {
        const plat::Socket s = plat::SocketAccept(server_.listener_);
        if (s == plat::kInvalidSocket) {
            const int error = plat::LastSocketError();
            if (error == plat::kWsaTooManyFiles || error == plat::kWsaNoBufs) {
                // The pending connection stays in the backlog, so the
                // listener would poll readable at once again.
                acceptPausedUntil_ = now + std::chrono::milliseconds(kAcceptPauseMs);
                if (!descriptorsShort_) {
                    Warn("warning: cannot accept (" + std::string(GetZefframErrorText(error)) +
                         "); accepting pauses while " + std::to_string(clients_.size()) +
                         " clients are open");
                }
                descriptorsShort_ = true;
            }
            return;  // WouldBlock: all taken; others concern that one client
        }
        descriptorsShort_ = false;
        plat::SocketSetNonBlocking(s, true);
        std::unique_ptr<Client> c(new Client);
        c->socket = s;
        {
            std::lock_guard<std::mutex> guard(server_.lock_);
            c->id = ++server_.accepted_;
        }
        const std::size_t id = c->id;
        Print(c->Who() + "connected");
        clients_.emplace(id, std::move(c));
        for (const ScriptRule& rule : options_.script.rules) {
            Client* client = Find(id);  // an action may have ended it
            if (client == nullptr || client->ending) break;
            if (rule.trigger == ScriptRule::kOnConnect) Schedule(client, rule, 0);
        }
    }
}

void MockLobbyServer::Loop::RunDueTimers(Clock::time_point now) {
    // Due actions in the order they fell due; one that ends its client
    // takes that client's other timers with it.
    while (!timers_.empty() && timers_.begin()->first <= now) {
        const auto it = timers_.begin();
        const Timer timer = it->second;
        Client* c = Find(timer.client);
        if (c != nullptr) {
            c->timers.erase(std::find(c->timers.begin(), c->timers.end(), it));
        }
        timers_.erase(it);
        if (c != nullptr) RunAction(c, *timer.rule, timer.request);
    }
}

void MockLobbyServer::Loop::Schedule(Client* c, const ScriptRule& rule, std::uint16_t request) {
    if (rule.delayMs == 0) {
        RunAction(c, rule, request);
        return;
    }
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(rule.delayMs);
    c->timers.push_back(timers_.emplace(due, Timer{c->id, &rule, request}));
}

void MockLobbyServer::Loop::Read(Client* c, std::vector<unsigned char>* buffer) {
    const int got = plat::SocketRecv(c->socket, buffer->data(), static_cast<int>(buffer->size()));
    if (got < 0) {
        const int error = plat::LastSocketError();
        if (error == plat::kWsaWouldBlock || error == plat::kWsaInterrupted) return;
        Print(c->Who() + "connection error " + GetZefframErrorText(error));
        End(c, false);
        return;
    }
    if (got == 0) {
        Print(c->Who() + "closed the connection");
        // What the client left unfinished, then the answers still on their way.
        c->decoder.Finish();
    } else {
        c->decoder.Feed(buffer->data(), static_cast<std::size_t>(got));
    }
    Event event;
    const std::size_t id = c->id;
    while (c->decoder.Next(&event)) {
        HandleEvent(c, event);
        if ((c = Find(id)) == nullptr) return;
        if (c->ending && got != 0) break;
    }
    if (got == 0 && Find(id) != nullptr) EndWhenSent(c, false);
}

void MockLobbyServer::Loop::HandleEvent(Client* c, const Event& event) {
    Print(c->Who() +
          (event.kind == Event::kFrame ? DescribeFrame(event.frame) : DescribeEvent(event)));
    {
        std::lock_guard<std::mutex> guard(server_.lock_);
        if (event.kind == Event::kFrame) ++server_.requests_[event.frame.command];
        if (IsProblem(Sender::kClient, event)) ++server_.problems_;
        server_.changed_.notify_all();
    }
    if (event.kind != Event::kFrame || c->ending) return;
    const std::uint16_t request = event.frame.command;
    const std::size_t id = c->id;
    bool matched = false;
    for (const ScriptRule& rule : options_.script.rules) {
        if (!rule.Matches(request)) continue;
        matched = true;
        Schedule(c, rule, request);
        if ((c = Find(id)) == nullptr || c->ending) return;
    }
    if (!matched) RunAction(c, ScriptRule(), request);
}

// Runs one rule's action now.
void MockLobbyServer::Loop::RunAction(Client* c, const ScriptRule& rule, std::uint16_t request) {
    if (c->ending) return;
    switch (rule.action) {
        case ScriptRule::kReply:
            SendFrame(c, request >= 0x100, request, DefaultReplyPayload(request));
            break;
        case ScriptRule::kSend:
            SendFrame(c, rule.v110, rule.command, rule.payload);
            break;
        case ScriptRule::kClose:
            Print(c->Who() + "closing (script line " + std::to_string(rule.line) + ")");
            EndWhenSent(c, false);
            break;
        case ScriptRule::kReset:
            Print(c->Who() + "resetting (script line " + std::to_string(rule.line) + ")");
            EndWhenSent(c, true);
            break;
        case ScriptRule::kIgnore:
            break;
    }
}

void MockLobbyServer::Loop::SendFrame(Client* c, bool v110, std::uint16_t command,
                                      const Bytes& payload) {
    const std::uint32_t sequence = v110 ? ++c->sequence : 0;
    const Bytes frame = BuildFrame(Sender::kServer, v110, command, sequence, payload);
    c->output.insert(c->output.end(), frame.begin(), frame.end());
    std::string line = c->Who() + "sent " + WireName(v110, command);
    if (v110) line += " seq " + std::to_string(sequence);
    Print(line + " len " + std::to_string(payload.size()));
    Flush(c);
}

// Sends what the socket takes now; ends the client when it is done ending or
// the send fails.
void MockLobbyServer::Loop::Flush(Client* c) {
    while (c->Pending() != 0) {
        const int n =
            plat::SocketSend(c->socket, c->output.data() + c->outputStart,
                             static_cast<int>(std::min<std::size_t>(c->Pending(), 1 << 20)));
        if (n < 0) {
            const int error = plat::LastSocketError();
            if (error == plat::kWsaWouldBlock || error == plat::kWsaInterrupted) return;
            Print(c->Who() + "send failed (" + GetZefframErrorText(error) + "), closing");
            End(c, false);
            return;
        }
        c->outputStart += static_cast<std::size_t>(n);
    }
    c->output.clear();
    c->outputStart = 0;
    if (c->ending) End(c, c->resetAtEnd);
}

void MockLobbyServer::Loop::EndWhenSent(Client* c, bool reset) {
    c->ending = true;
    c->resetAtEnd = reset;
    for (const Timers::iterator& it : c->timers) timers_.erase(it);
    c->timers.clear();
    if (c->Pending() == 0) End(c, reset);
}

void MockLobbyServer::Loop::End(Client* c, bool reset) {
    if (reset) {
        plat::SocketSetAbortiveClose(c->socket);
    } else {
        plat::SocketShutdownBoth(c->socket);
    }
    plat::SocketClose(c->socket);
    for (const Timers::iterator& it : c->timers) timers_.erase(it);
    clients_.erase(c->id);  // c is gone from here on
    std::lock_guard<std::mutex> guard(server_.lock_);
    ++server_.ended_;
    server_.changed_.notify_all();
}

MockLobbyServer::MockLobbyServer(Options options) : options_(std::move(options)) {}

MockLobbyServer::~MockLobbyServer() {
    Stop();
}

bool MockLobbyServer::Start(std::string* error) {
    int major = 0;
    if (!plat::NetStartup(&major)) {
        *error = "the socket library did not start";
        return false;
    }
    netStarted_ = true;
    // Room for every client at once, the listener and the process's own files.
    plat::RaiseDescriptorLimit(options_.maxClients + 64);
    const std::string where =
        DescribeIPv4(options_.addressNet) + ":" + std::to_string(options_.port);
    listener_ = plat::TcpListen(options_.addressNet, options_.port, &port_);
    if (listener_ == plat::kInvalidSocket) {
        *error = "cannot listen on " + where + ": " + GetZefframErrorText(plat::LastSocketError());
        return false;
    }
    wake_ = plat::SignalCreate();
    if (wake_ == nullptr || plat::SocketSetNonBlocking(listener_, true) != 0) {
        *error = "cannot set up the event loop (" +
                 std::string(GetZefframErrorText(plat::LastSocketError())) + ")";
        return false;
    }
    loop_ = std::thread([this] { Loop(*this).Run(); });
    return true;
}

void MockLobbyServer::Stop() {
    if (wake_ != nullptr) plat::SignalSet(wake_);
    if (loop_.joinable()) loop_.join();
    if (listener_ != plat::kInvalidSocket) {
        plat::SocketClose(listener_);
        listener_ = plat::kInvalidSocket;
    }
    if (wake_ != nullptr) {
        plat::SignalClose(wake_);
        wake_ = nullptr;
    }
    if (netStarted_) {
        plat::NetCleanup();
        netStarted_ = false;
    }
}

template <typename Predicate>
bool MockLobbyServer::WaitFor(int timeoutMs, Predicate predicate) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), predicate);
}

std::size_t MockLobbyServer::RequestCount(std::uint16_t command) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = requests_.find(command);
    return it == requests_.end() ? 0 : it->second;
}

std::map<std::uint16_t, std::size_t> MockLobbyServer::RequestCounts() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool MockLobbyServer::WaitForRequests(std::uint16_t command, std::size_t n, int timeoutMs) {
    return WaitFor(timeoutMs, [&] {
        const auto it = requests_.find(command);
        return it != requests_.end() && it->second >= n;
    });
}

std::size_t MockLobbyServer::ClientsAccepted() {
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
}

std::size_t MockLobbyServer::ClientsEnded() {
    std::lock_guard<std::mutex> guard(lock_);
    return ended_;
}

bool MockLobbyServer::WaitForClientsEnded(std::size_t n, int timeoutMs) {
    return WaitFor(timeoutMs, [&] { return ended_ >= n; });
}

std::size_t MockLobbyServer::Problems() {
    std::lock_guard<std::mutex> guard(lock_);
    return problems_;
}

}  // namespace tools
}  // namespace zf
