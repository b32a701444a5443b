#include "tools/mock_server.h"

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zeffram/zeffram.h"

namespace zf {
namespace tools {
namespace {

typedef std::chrono::steady_clock Clock;

const std::size_t kReadBytes = 65536;

std::string WireName(bool v110, std::uint16_t command) {
    return (v110 ? "V110 " : "V100 ") + CommandName(command);
}

// A send error that says the client has gone (closed or reset), as opposed
// to one of this side.
bool PeerGone(int error) {
    return error == plat::kWsaConnReset || error == plat::kWsaConnAborted ||
           error == plat::kWsaShutdown || error == plat::kWsaNotConn;
}

}  // namespace

MockLobbyServer::Options::Options() {
    ParseListenAddress("127.0.0.1", &address, nullptr);
}

bool ParseListenAddress(const std::string& text, plat::NetAddress* address, std::string* error) {
    if (text.find(':') != std::string::npos) {
        const bool bracketed = text.size() > 2 && text.front() == '[' && text.back() == ']';
        const std::string literal = bracketed ? text.substr(1, text.size() - 2) : text;
        if (plat::ParseAddress(literal.c_str(), address) && address->family == 6) return true;
        if (error != nullptr) *error = "'" + text + "' is not an IPv6 address such as ::1";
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
    const std::uint32_t addressNet = plat::ParseIPv4(text.c_str());
    if (dots != 3 || (addressNet == 0xFFFFFFFFu && text != "255.255.255.255")) {
        if (error != nullptr) *error = "'" + text + "' is not an IPv4 address such as 127.0.0.1";
        return false;
    }
    *address = plat::NetAddress();
    address->family = 4;
    std::memcpy(address->bytes, &addressNet, 4);
    return true;
}

std::string DescribeListenAddress(const plat::NetAddress& address, std::uint16_t port) {
    std::string host;
    if (address.family == 6) {
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), address.bytes, bytes.size());
        host = "[" + asio::ip::address_v6(bytes, address.scope).to_string() + "]";
    } else {
        asio::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), address.bytes, bytes.size());
        host = asio::ip::address_v4(bytes).to_string();
    }
    return host + ":" + std::to_string(port);
}

// The event loop and everything it owns; after Start, used on the loop
// thread only (Stop ends the loop from another thread through Halt).
class MockLobbyServer::Loop {
  public:
    // maxClients: this loop's share of the server's.
    Loop(MockLobbyServer& server, plat::Socket listener, std::size_t maxClients);
    ~Loop();
    void Run();
    void Halt() { m_io.stop(); }

  private:
    // A rule whose action waits for its delay.
    struct Timer {
        const ScriptRule* rule;
        std::uint16_t request;
    };
    typedef std::multimap<Clock::time_point, Timer> Timers;

    struct Client {
        explicit Client(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        std::size_t id = 0;
        asio::ip::tcp::socket socket;
        std::uint32_t sequence = 0;  // of the server's V110 frames
        FrameDecoder decoder{Sender::kClient};
        Bytes output;  // not yet sent, from outputStart on
        std::size_t outputStart = 0;
        // The last read filled the buffer: the socket may hold more, so the
        // next read comes without waiting for readiness first.
        bool mayHoldMore = false;
        bool waitingToRead = false;   // a readiness wait is under way
        bool waitingToWrite = false;  // likewise for room to send
        bool turnPosted = false;      // Serve comes back to it from the queue
        bool paused = false;          // over a bound; Resume serves it again
        bool peerClosed = false;      // end of its stream read
        // The client reset or closed while answers were on their way: they
        // are dropped, and what it sent before is still read.
        bool sendBroken = false;
        // Once set, nothing more is read or answered; the connection ends
        // (with a reset when asked) as soon as the output has gone.
        bool ending = false;
        bool resetAtEnd = false;
        bool gone = false;  // closed; only pending handlers still hold it
        Timers timers;      // its delayed actions by due time

        std::size_t Pending() const { return output.size() - outputStart; }
        plat::Socket Native() { return static_cast<plat::Socket>(socket.native_handle()); }
        std::string Who() const { return "client " + std::to_string(id) + ": "; }
    };
    typedef std::shared_ptr<Client> ClientPtr;

    bool Printing() const { return static_cast<bool>(m_options.print); }
    void Print(const std::string& line) {
        if (m_options.print) m_options.print(line);
    }
    void Warn(const std::string& line) {
        if (m_options.warn) m_options.warn(line);
    }
    void StartAccept();
    void Accepted(const asio::error_code& error, asio::ip::tcp::socket socket);
    void Serve(const ClientPtr& c);
    bool OverBound(const Client& c) const;
    void Resume(const ClientPtr& c);
    void ResumeAllPaused();
    bool Read(const ClientPtr& c);
    void WaitToRead(const ClientPtr& c);
    void HandleEvent(const ClientPtr& c, const Event& event);
    void RunAction(const ClientPtr& c, const ScriptRule& rule, std::uint16_t request);
    void Schedule(const ClientPtr& c, const ScriptRule& rule, std::uint16_t request);
    void DropTimers(Client* c);
    void ArmTimer();
    void RunDueTimers();
    void SendFrame(const ClientPtr& c, bool v110, std::uint16_t command, const Bytes& payload);
    void Flush(const ClientPtr& c);
    void EndWhenSent(const ClientPtr& c, bool reset);
    void End(const ClientPtr& c, bool reset);

    MockLobbyServer& m_server;
    const Options& m_options;
    const std::size_t m_maxClients;
    asio::io_context m_io{1};
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    asio::ip::tcp::acceptor m_acceptor;
    bool m_accepting = false;
    asio::steady_timer m_acceptPause;
    bool m_acceptPaused = false;
    bool m_descriptorsShort = false;  // said once until an accept succeeds again
    std::unordered_map<std::size_t, ClientPtr> m_clients;
    // Each client's earliest delayed action, so that the loop finds the next
    // one due in all without a timer object per action.
    std::set<std::pair<Clock::time_point, std::size_t>> m_due;
    std::size_t m_delayed = 0;  // delayed actions of all clients
    asio::steady_timer m_timer;
    bool m_timerArmed = false;
    Clock::time_point m_timerDue;
    std::vector<unsigned char> m_buffer;  // every read goes here first
};

MockLobbyServer::Loop::Loop(MockLobbyServer& server, plat::Socket listener, std::size_t maxClients)
    : m_server(server),
      m_options(server.m_options),
      m_maxClients(maxClients),
      m_work(asio::make_work_guard(m_io)),
      m_acceptor(m_io),
      m_acceptPause(m_io),
      m_timer(m_io),
      m_buffer(kReadBytes) {
    asio::error_code error;
    m_acceptor.assign(m_options.address.family == 6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(),
                      static_cast<asio::ip::tcp::acceptor::native_handle_type>(listener), error);
    if (error) {
        plat::SocketClose(listener);
        throw asio::system_error(error);
    }
}

MockLobbyServer::Loop::~Loop() {
    // Closing the sockets here, before the io_context goes, with their
    // handlers still queued: those are destroyed without running.
    for (auto& entry : m_clients) {
        asio::error_code ignored;
        entry.second->socket.close(ignored);
    }
}

void MockLobbyServer::Loop::Run() {
    StartAccept();
    try {
        m_io.run();
    } catch (const std::exception& e) {
        Warn(std::string("error: the event loop failed (") + e.what() + ")");
    }
}

void MockLobbyServer::Loop::StartAccept() {
    if (m_accepting || m_acceptPaused || m_clients.size() >= m_maxClients) return;
    m_accepting = true;
    m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        Accepted(error, std::move(socket));
    });
}

void MockLobbyServer::Loop::Accepted(const asio::error_code& error, asio::ip::tcp::socket socket) {
    m_accepting = false;
    if (error == asio::error::operation_aborted) return;
    if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
        error == std::errc::too_many_files_open_in_system) {
        // The pending connection stays in the backlog, so an accept at once
        // would fail at once again.
        if (!m_descriptorsShort) {
            const int code =
                error == asio::error::no_buffer_space ? plat::kWsaNoBufs : plat::kWsaTooManyFiles;
            Warn("warning: cannot accept (" + std::string(GetZefframErrorText(code)) +
                 "); accepting pauses while " + std::to_string(m_clients.size()) +
                 " clients are open");
        }
        m_descriptorsShort = true;
        m_acceptPaused = true;
        m_acceptPause.expires_after(std::chrono::milliseconds(kAcceptPauseMs));
        m_acceptPause.async_wait([this](const asio::error_code& e) {
            if (e == asio::error::operation_aborted) return;
            m_acceptPaused = false;
            StartAccept();
        });
        return;
    }
    if (error) {  // concerns that one connection only
        StartAccept();
        return;
    }
    m_descriptorsShort = false;
    asio::error_code ignored;
    socket.non_blocking(true, ignored);
    ClientPtr c = std::make_shared<Client>(std::move(socket));
    {
        std::lock_guard<std::mutex> guard(m_server.m_lock);
        c->id = ++m_server.m_accepted;
    }
    if (Printing()) Print(c->Who() + "connected");
    m_clients.emplace(c->id, c);
    StartAccept();
    for (const ScriptRule& rule : m_options.script.rules) {
        if (c->ending) break;  // an action may have ended it
        if (rule.trigger == ScriptRule::kOnConnect) Schedule(c, rule, 0);
    }
    Serve(c);
}

bool MockLobbyServer::Loop::OverBound(const Client& c) const {
    return c.Pending() >= kMaxPendingOutput || c.timers.size() >= kMaxDelayedPerClient ||
           m_delayed >= kMaxDelayed;
}

// Takes a client's next events (reading when the decoder needs bytes) until
// it must wait: for readiness, for a bound, or for its next turn.
void MockLobbyServer::Loop::Serve(const ClientPtr& c) {
    c->turnPosted = false;
    for (int handled = 0;; ++handled) {
        if (c->gone || (c->ending && !c->peerClosed)) return;
        if (!c->peerClosed && OverBound(*c)) {
            c->paused = true;
            return;
        }
        if (handled == kEventsPerTurn) {
            c->turnPosted = true;
            asio::post(m_io, [this, c] { Serve(c); });
            return;
        }
        Event event;
        if (c->decoder.Next(&event)) {
            HandleEvent(c, event);
            continue;
        }
        if (c->peerClosed) {
            // What the client left unfinished is reported; then the answers
            // still on their way go.
            if (!c->ending) EndWhenSent(c, false);
            return;
        }
        if (!c->mayHoldMore) {
            WaitToRead(c);
            return;
        }
        if (!Read(c)) return;
    }
}

void MockLobbyServer::Loop::Resume(const ClientPtr& c) {
    if (!c->paused || c->gone || c->turnPosted) return;
    c->paused = false;
    c->turnPosted = true;
    asio::post(m_io, [this, c] { Serve(c); });
}

void MockLobbyServer::Loop::ResumeAllPaused() {
    for (auto& entry : m_clients) Resume(entry.second);
}

void MockLobbyServer::Loop::WaitToRead(const ClientPtr& c) {
    if (c->waitingToRead) return;
    c->waitingToRead = true;
    c->socket.async_wait(asio::ip::tcp::socket::wait_read, [this, c](const asio::error_code&) {
        c->waitingToRead = false;
        if (c->gone) return;
        c->mayHoldMore = true;
        Serve(c);
    });
}

// One read into the decoder. False when the client has to wait (nothing
// there yet) or has gone.
bool MockLobbyServer::Loop::Read(const ClientPtr& c) {
    const int got =
        plat::SocketRecv(c->Native(), m_buffer.data(), static_cast<int>(m_buffer.size()));
    if (got < 0) {
        const int error = plat::LastSocketError();
        if (error == plat::kWsaWouldBlock || error == plat::kWsaInterrupted) {
            c->mayHoldMore = false;
            WaitToRead(c);
            return false;
        }
        if (Printing()) Print(c->Who() + "connection error " + GetZefframErrorText(error));
        End(c, false);
        return false;
    }
    if (got == 0) {
        if (Printing()) {
            Print(c->Who() + "closed the connection" +
                  (c->sendBroken ? " (before reading its last answers)" : ""));
        }
        c->peerClosed = true;
        c->decoder.Finish();
        return true;
    }
    c->mayHoldMore = static_cast<std::size_t>(got) == m_buffer.size();
    c->decoder.Feed(m_buffer.data(), static_cast<std::size_t>(got));
    return true;
}

void MockLobbyServer::Loop::HandleEvent(const ClientPtr& c, const Event& event) {
    if (Printing()) {
        Print(c->Who() +
              (event.kind == Event::kFrame ? DescribeFrame(event.frame) : DescribeEvent(event)));
    }
    {
        std::lock_guard<std::mutex> guard(m_server.m_lock);
        if (event.kind == Event::kFrame) ++m_server.m_requests[event.frame.command];
        if (IsProblem(Sender::kClient, event)) ++m_server.m_problems;
        m_server.m_changed.notify_all();
    }
    if (event.kind != Event::kFrame || c->ending) return;
    const std::uint16_t request = event.frame.command;
    bool matched = false;
    for (const ScriptRule& rule : m_options.script.rules) {
        if (!rule.Matches(request)) continue;
        matched = true;
        Schedule(c, rule, request);
        if (c->gone || c->ending) return;
    }
    if (!matched) RunAction(c, ScriptRule(), request);
}

void MockLobbyServer::Loop::Schedule(const ClientPtr& c, const ScriptRule& rule,
                                     std::uint16_t request) {
    if (rule.delayMs == 0) {
        RunAction(c, rule, request);
        return;
    }
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(rule.delayMs);
    if (c->timers.empty() || due < c->timers.begin()->first) {
        if (!c->timers.empty()) m_due.erase({c->timers.begin()->first, c->id});
        m_due.insert({due, c->id});
    }
    c->timers.emplace(due, Timer{&rule, request});
    ++m_delayed;
    ArmTimer();
}

void MockLobbyServer::Loop::DropTimers(Client* c) {
    if (c->timers.empty()) return;
    m_due.erase({c->timers.begin()->first, c->id});
    const bool wasFull = m_delayed >= kMaxDelayed;
    m_delayed -= c->timers.size();
    c->timers.clear();
    if (wasFull && m_delayed < kMaxDelayed) ResumeAllPaused();
}

// Keeps the one timer object set for the earliest due action.
void MockLobbyServer::Loop::ArmTimer() {
    if (m_due.empty()) return;
    const Clock::time_point due = m_due.begin()->first;
    if (m_timerArmed && m_timerDue <= due) return;
    m_timerArmed = true;
    m_timerDue = due;
    m_timer.expires_at(due);  // cancels an earlier wait, whose handler sees that
    m_timer.async_wait([this](const asio::error_code& error) {
        if (error == asio::error::operation_aborted) return;
        m_timerArmed = false;
        RunDueTimers();
        ArmTimer();
    });
}

void MockLobbyServer::Loop::RunDueTimers() {
    // Due actions in the order they fell due; one that ends its client
    // takes that client's other timers with it.
    const Clock::time_point now = Clock::now();
    const bool wasFull = m_delayed >= kMaxDelayed;
    while (!m_due.empty() && m_due.begin()->first <= now) {
        const std::size_t id = m_due.begin()->second;
        m_due.erase(m_due.begin());
        const auto it = m_clients.find(id);  // a client that left took its entry
        if (it == m_clients.end()) continue;
        const ClientPtr c = it->second;
        const Timer timer = c->timers.begin()->second;
        c->timers.erase(c->timers.begin());
        --m_delayed;
        if (!c->timers.empty()) m_due.insert({c->timers.begin()->first, id});
        RunAction(c, *timer.rule, timer.request);
        if (c->timers.size() < kMaxDelayedPerClient) Resume(c);
    }
    if (wasFull && m_delayed < kMaxDelayed) ResumeAllPaused();
}

// Runs one rule's action now.
void MockLobbyServer::Loop::RunAction(const ClientPtr& c, const ScriptRule& rule,
                                      std::uint16_t request) {
    if (c->ending) return;
    switch (rule.action) {
        case ScriptRule::kReply:
            SendFrame(c, request >= 0x100, request, DefaultReplyPayload(request));
            break;
        case ScriptRule::kSend:
            SendFrame(c, rule.v110, rule.command, rule.payload);
            break;
        case ScriptRule::kClose:
            if (Printing()) {
                Print(c->Who() + "closing (script line " + std::to_string(rule.line) + ")");
            }
            EndWhenSent(c, false);
            break;
        case ScriptRule::kReset:
            if (Printing()) {
                Print(c->Who() + "resetting (script line " + std::to_string(rule.line) + ")");
            }
            EndWhenSent(c, true);
            break;
        case ScriptRule::kIgnore:
            break;
    }
}

void MockLobbyServer::Loop::SendFrame(const ClientPtr& c, bool v110, std::uint16_t command,
                                      const Bytes& payload) {
    if (c->sendBroken) return;  // the client is not there to read it
    const std::uint32_t sequence = v110 ? ++c->sequence : 0;
    const Bytes frame = BuildFrame(Sender::kServer, v110, command, sequence, payload);
    if (Printing()) {
        std::string line = c->Who() + "sent " + WireName(v110, command);
        if (v110) line += " seq " + std::to_string(sequence);
        Print(line + " len " + std::to_string(payload.size()));
    }
    c->output.insert(c->output.end(), frame.begin(), frame.end());
    Flush(c);
}

// Sends what the socket takes now and waits for room for the rest; ends the
// client when it is done ending or the send fails.
void MockLobbyServer::Loop::Flush(const ClientPtr& c) {
    if (c->waitingToWrite) return;
    while (c->Pending() != 0) {
        const int n =
            plat::SocketSend(c->Native(), c->output.data() + c->outputStart,
                             static_cast<int>(std::min<std::size_t>(c->Pending(), 1 << 20)));
        if (n < 0) {
            const int error = plat::LastSocketError();
            if (error == plat::kWsaWouldBlock || error == plat::kWsaInterrupted) {
                c->waitingToWrite = true;
                c->socket.async_wait(asio::ip::tcp::socket::wait_write,
                                     [this, c](const asio::error_code&) {
                                         c->waitingToWrite = false;
                                         if (c->gone) return;
                                         Flush(c);
                                         if (c->Pending() < kMaxPendingOutput) Resume(c);
                                     });
                return;
            }
            c->output.clear();
            c->outputStart = 0;
            if (PeerGone(error) && !c->ending) {
                // Gone or going: whether in order shows once what it sent
                // before has been read (the end of its stream, or a reset).
                c->sendBroken = true;
                Resume(c);
                return;
            }
            if (Printing()) {
                Print(c->Who() + "send failed (" + GetZefframErrorText(error) + "), closing");
            }
            End(c, false);
            return;
        }
        c->outputStart += static_cast<std::size_t>(n);
    }
    c->output.clear();
    c->outputStart = 0;
    if (c->ending) End(c, c->resetAtEnd);
}

void MockLobbyServer::Loop::EndWhenSent(const ClientPtr& c, bool reset) {
    c->ending = true;
    c->resetAtEnd = reset;
    DropTimers(c.get());
    if (c->Pending() == 0) End(c, reset);
}

void MockLobbyServer::Loop::End(const ClientPtr& c, bool reset) {
    if (c->gone) return;
    c->gone = true;
    if (reset) {
        plat::SocketSetAbortiveClose(c->Native());
    } else {
        plat::SocketShutdownBoth(c->Native());
    }
    asio::error_code ignored;
    c->socket.close(ignored);  // its waits end with operation_aborted
    DropTimers(c.get());
    m_clients.erase(c->id);  // pending handlers keep c until they have run
    {
        std::lock_guard<std::mutex> guard(m_server.m_lock);
        ++m_server.m_ended;
        m_server.m_changed.notify_all();
    }
    StartAccept();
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
    const std::size_t threads = std::max<std::size_t>(m_options.threads, 1);
    // Room for every client at once, the listeners and the process's own files.
    const std::size_t wanted = m_options.maxClients + threads + kReservedDescriptors;
    m_descriptorLimit = plat::RaiseDescriptorLimit(wanted);
    m_clientRoom = m_descriptorLimit == 0 || m_descriptorLimit >= wanted ? m_options.maxClients
                   : m_descriptorLimit > threads + kReservedDescriptors
                       ? m_descriptorLimit - threads - kReservedDescriptors
                       : 1;
    // No thread without a client's share.
    const std::size_t loops = std::min(threads, m_clientRoom);
    const std::string where = DescribeListenAddress(m_options.address, m_options.port);
    std::uint32_t addressNet = 0;
    std::memcpy(&addressNet, m_options.address.bytes, 4);
    for (std::size_t i = 0; i < loops; ++i) {
        // The first listener picks the port when asked to; the others share it.
        const std::uint16_t port = i == 0 ? m_options.port : m_port;
        const plat::Socket listener = threads > 1 || m_options.sharePort
                                          ? plat::TcpListenShared(m_options.address, port, &m_port)
                                      : m_options.address.family == 6
                                          ? plat::TcpListenIPv6(m_options.address, port, &m_port)
                                          : plat::TcpListen(addressNet, port, &m_port);
        if (listener == plat::kInvalidSocket) {
            // Read once: the text's lookup may change it on Windows.
            const int failure = plat::LastSocketError();
            *error = "cannot listen on " + where + ": " + GetZefframErrorText(failure);
            if ((threads > 1 || m_options.sharePort) && failure == plat::kWsaOpNotSupported) {
                *error += " (this system cannot share a port between threads: run one)";
            }
            m_state.clear();
            return false;
        }
        if (plat::SocketSetNonBlocking(listener, true) != 0) {
            *error = "cannot set up the event loop (" +
                     std::string(GetZefframErrorText(plat::LastSocketError())) + ")";
            plat::SocketClose(listener);
            m_state.clear();
            return false;
        }
        // Each loop's share of the clients, the first ones taking the rest.
        const std::size_t share = m_clientRoom / loops + (i < m_clientRoom % loops ? 1 : 0);
        try {
            // Owns the listener from here on.
            m_state.emplace_back(new Loop(*this, listener, share));
        } catch (const std::exception& e) {
            *error = std::string("cannot set up the event loop (") + e.what() + ")";
            m_state.clear();
            return false;
        }
    }
    for (auto& loop : m_state) {
        Loop* l = loop.get();
        m_loops.emplace_back([l] { l->Run(); });
    }
    return true;
}

void MockLobbyServer::Stop() {
    for (auto& loop : m_state) loop->Halt();
    for (std::thread& t : m_loops) t.join();
    m_loops.clear();
    m_state.clear();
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
