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
    explicit Loop(MockLobbyServer& server) : m_server(server), m_options(server.m_options) {}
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
        if (m_options.print) m_options.print(line);
    }
    void Warn(const std::string& line) {
        if (m_options.warn) m_options.warn(line);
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

    MockLobbyServer& m_server;
    const Options& m_options;
    std::unordered_map<std::size_t, std::unique_ptr<Client>> m_clients;
    Timers m_timers;
    Clock::time_point m_acceptPausedUntil;
    bool m_descriptorsShort = false;  // said once until an accept succeeds again
};

MockLobbyServer::Loop::~Loop() {
    for (auto& entry : m_clients) plat::SocketClose(entry.second->socket);
}

MockLobbyServer::Loop::Client* MockLobbyServer::Loop::Find(std::size_t id) {
    const auto it = m_clients.find(id);
    return it == m_clients.end() ? nullptr : it->second.get();
}

void MockLobbyServer::Loop::Run() {
    std::vector<plat::PollEntry> entries;
    std::vector<std::size_t> ids;  // entries[i + 1] is the client ids[i]
    std::vector<unsigned char> buffer(kReadBytes);
    for (;;) {
        if (plat::SignalWait(m_server.m_wake, 0)) return;
        Clock::time_point now = Clock::now();
        const bool accepting =
            m_clients.size() < m_options.maxClients && now >= m_acceptPausedUntil;
        entries.clear();
        ids.clear();
        entries.push_back({m_server.m_listener, accepting, false, false, false});
        for (const auto& entry : m_clients) {
            const Client& c = *entry.second;
            const bool wantRead = !c.ending && c.Pending() < kMaxPendingOutput;
            entries.push_back({c.socket, wantRead, c.Pending() != 0, false, false});
            ids.push_back(c.id);
        }
        int timeout = -1;
        if (!m_timers.empty()) timeout = MillisecondsUntil(m_timers.begin()->first, now);
        if (!accepting && m_clients.size() < m_options.maxClients) {
            const int pause = MillisecondsUntil(m_acceptPausedUntil, now);
            timeout = timeout < 0 ? pause : std::min(timeout, pause);
        }
        if (plat::PollSockets(entries.data(), entries.size(), m_server.m_wake, timeout) < 0) {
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
    for (int i = 0; i < kAcceptsPerTurn && m_clients.size() < m_options.maxClients; ++i) {
        const plat::Socket s = plat::SocketAccept(m_server.m_listener);
        if (s == plat::kInvalidSocket) {
            const int error = plat::LastSocketError();
            if (error == plat::kWsaTooManyFiles || error == plat::kWsaNoBufs) {
                // The pending connection stays in the backlog, so the
                // listener would poll readable at once again.
                m_acceptPausedUntil = now + std::chrono::milliseconds(kAcceptPauseMs);
                if (!m_descriptorsShort) {
                    Warn("warning: cannot accept (" + std::string(GetZefframErrorText(error)) +
                         "); accepting pauses while " + std::to_string(m_clients.size()) +
                         " clients are open");
                }
                m_descriptorsShort = true;
            }
            return;  // WouldBlock: all taken; others concern that one client
        }
        m_descriptorsShort = false;
        plat::SocketSetNonBlocking(s, true);
        std::unique_ptr<Client> c(new Client);
        c->socket = s;
        {
            std::lock_guard<std::mutex> guard(m_server.m_lock);
            c->id = ++m_server.m_accepted;
        }
        const std::size_t id = c->id;
        Print(c->Who() + "connected");
        m_clients.emplace(id, std::move(c));
        for (const ScriptRule& rule : m_options.script.rules) {
            Client* client = Find(id);  // an action may have ended it
            if (client == nullptr || client->ending) break;
            if (rule.trigger == ScriptRule::kOnConnect) Schedule(client, rule, 0);
        }
    }
}

void MockLobbyServer::Loop::RunDueTimers(Clock::time_point now) {
    // Due actions in the order they fell due; one that ends its client
    // takes that client's other timers with it.
    while (!m_timers.empty() && m_timers.begin()->first <= now) {
        const auto it = m_timers.begin();
        const Timer timer = it->second;
        Client* c = Find(timer.client);
        if (c != nullptr) {
            c->timers.erase(std::find(c->timers.begin(), c->timers.end(), it));
        }
        m_timers.erase(it);
        if (c != nullptr) RunAction(c, *timer.rule, timer.request);
    }
}

void MockLobbyServer::Loop::Schedule(Client* c, const ScriptRule& rule, std::uint16_t request) {
    if (rule.delayMs == 0) {
        RunAction(c, rule, request);
        return;
    }
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(rule.delayMs);
    c->timers.push_back(m_timers.emplace(due, Timer{c->id, &rule, request}));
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
        std::lock_guard<std::mutex> guard(m_server.m_lock);
        if (event.kind == Event::kFrame) ++m_server.m_requests[event.frame.command];
        if (IsProblem(Sender::kClient, event)) ++m_server.m_problems;
        m_server.m_changed.notify_all();
    }
    if (event.kind != Event::kFrame || c->ending) return;
    const std::uint16_t request = event.frame.command;
    const std::size_t id = c->id;
    bool matched = false;
    for (const ScriptRule& rule : m_options.script.rules) {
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
    for (const Timers::iterator& it : c->timers) m_timers.erase(it);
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
    for (const Timers::iterator& it : c->timers) m_timers.erase(it);
    m_clients.erase(c->id);  // c is gone from here on
    std::lock_guard<std::mutex> guard(m_server.m_lock);
    ++m_server.m_ended;
    m_server.m_changed.notify_all();
}

MockLobbyServer::MockLobbyServer(Options options) : m_options(std::move(options)) {}

MockLobbyServer::~MockLobbyServer() {
    Stop();
}

bool MockLobbyServer::Start(std::string* error) {
    int major = 0;
    if (!plat::NetStartup(&major)) {
        *error = "the socket library did not start";
        return false;
    }
    m_netStarted = true;
    // Room for every client at once, the listener and the process's own files.
    plat::RaiseDescriptorLimit(m_options.maxClients + 64);
    const std::string where =
        DescribeIPv4(m_options.addressNet) + ":" + std::to_string(m_options.port);
    m_listener = plat::TcpListen(m_options.addressNet, m_options.port, &m_port);
    if (m_listener == plat::kInvalidSocket) {
        *error = "cannot listen on " + where + ": " + GetZefframErrorText(plat::LastSocketError());
        return false;
    }
    m_wake = plat::SignalCreate();
    if (m_wake == nullptr || plat::SocketSetNonBlocking(m_listener, true) != 0) {
        *error = "cannot set up the event loop (" +
                 std::string(GetZefframErrorText(plat::LastSocketError())) + ")";
        return false;
    }
    m_loop = std::thread([this] { Loop(*this).Run(); });
    return true;
}

void MockLobbyServer::Stop() {
    if (m_wake != nullptr) plat::SignalSet(m_wake);
    if (m_loop.joinable()) m_loop.join();
    if (m_listener != plat::kInvalidSocket) {
        plat::SocketClose(m_listener);
        m_listener = plat::kInvalidSocket;
    }
    if (m_wake != nullptr) {
        plat::SignalClose(m_wake);
        m_wake = nullptr;
    }
    if (m_netStarted) {
        plat::NetCleanup();
        m_netStarted = false;
    }
}

template <typename Predicate>
bool MockLobbyServer::WaitFor(int timeoutMs, Predicate predicate) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), predicate);
}

std::size_t MockLobbyServer::RequestCount(std::uint16_t command) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_requests.find(command);
    return it == m_requests.end() ? 0 : it->second;
}

std::map<std::uint16_t, std::size_t> MockLobbyServer::RequestCounts() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

bool MockLobbyServer::WaitForRequests(std::uint16_t command, std::size_t n, int timeoutMs) {
    return WaitFor(timeoutMs, [&] {
        const auto it = m_requests.find(command);
        return it != m_requests.end() && it->second >= n;
    });
}

std::size_t MockLobbyServer::ClientsAccepted() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_accepted;
}

std::size_t MockLobbyServer::ClientsEnded() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ended;
}

bool MockLobbyServer::WaitForClientsEnded(std::size_t n, int timeoutMs) {
    return WaitFor(timeoutMs, [&] { return m_ended >= n; });
}

std::size_t MockLobbyServer::Problems() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_problems;
}

}  // namespace tools
}  // namespace zf
