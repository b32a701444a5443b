#include "tools/mock_server.h"

#include <algorithm>
#include <chrono>

namespace zf {
namespace tools {
namespace {

typedef std::chrono::steady_clock Clock;

// Longest wait of a client's loop, so that Stop is noticed promptly.
const int kPollMs = 50;
const std::size_t kReadBytes = 65536;

std::string WireName(bool v110, std::uint16_t command) {
    return (v110 ? "V110 " : "V100 ") + CommandName(command);
}

}  // namespace

struct MockLobbyServer::Client {
    std::size_t id = 0;
    plat::Socket socket = plat::kInvalidSocket;  // guarded by lock_
    std::uint32_t sequence = 0;                  // of the server's V110 frames
    std::thread thread;
};

// A rule whose action waits for its delay.
struct MockLobbyServer::Pending {
    Clock::time_point due;
    const ScriptRule* rule;
    std::uint16_t request;
};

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
    listener_ = plat::TcpListenLoopback(options_.port, &port_);
    if (listener_ == plat::kInvalidSocket) {
        *error = "cannot listen on 127.0.0.1:" + std::to_string(options_.port) + " (error " +
                 std::to_string(plat::LastSocketError()) + ")";
        return false;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void MockLobbyServer::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        // Wakes clients blocked in a send; each closes its own socket.
        for (auto& c : clients_) {
            if (c->socket != plat::kInvalidSocket) plat::SocketShutdownBoth(c->socket);
        }
    }
    if (acceptor_.joinable()) acceptor_.join();
    if (listener_ != plat::kInvalidSocket) {
        plat::SocketClose(listener_);
        listener_ = plat::kInvalidSocket;
    }
    // No new client appears once the acceptor has ended.
    for (auto& c : clients_) {
        if (c->thread.joinable()) c->thread.join();
    }
    if (netStarted_) {
        plat::NetCleanup();
        netStarted_ = false;
    }
}

void MockLobbyServer::Print(const std::string& line) {
    if (!options_.print) return;
    std::lock_guard<std::mutex> guard(printLock_);
    options_.print(line);
}

void MockLobbyServer::AcceptLoop() {
    for (;;) {
        bool readable = false;
        const int ready = plat::WaitSocket(listener_, &readable, nullptr, kPollMs);
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return;
        }
        if (ready <= 0 || !readable) continue;
        const plat::Socket s = plat::SocketAccept(listener_);
        if (s == plat::kInvalidSocket) continue;
        std::lock_guard<std::mutex> guard(lock_);
        clients_.push_back(std::make_unique<Client>());
        Client* c = clients_.back().get();
        c->id = clients_.size();
        c->socket = s;
        c->thread = std::thread([this, c] { Serve(c); });
    }
}

void MockLobbyServer::EndClient(Client* c, bool reset) {
    std::lock_guard<std::mutex> guard(lock_);
    if (c->socket == plat::kInvalidSocket) return;
    if (reset) {
        plat::SocketSetAbortiveClose(c->socket);
    } else {
        plat::SocketShutdownBoth(c->socket);
    }
    plat::SocketClose(c->socket);
    c->socket = plat::kInvalidSocket;
    ++ended_;
    changed_.notify_all();
}

bool MockLobbyServer::SendFrame(Client* c, bool v110, std::uint16_t command, const Bytes& payload) {
    const std::uint32_t sequence = v110 ? ++c->sequence : 0;
    const Bytes frame = BuildFrame(Sender::kServer, v110, command, sequence, payload);
    plat::Socket s;
    {
        std::lock_guard<std::mutex> guard(lock_);
        s = c->socket;
    }
    for (std::size_t sent = 0; sent < frame.size();) {
        const int n =
            plat::SocketSend(s, frame.data() + sent, static_cast<int>(frame.size() - sent));
        if (n <= 0) {
            Print("client " + std::to_string(c->id) + ": send failed (error " +
                  std::to_string(plat::LastSocketError()) + "), closing");
            EndClient(c, false);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string line = "client " + std::to_string(c->id) + ": sent " + WireName(v110, command);
    if (v110) line += " seq " + std::to_string(sequence);
    Print(line + " len " + std::to_string(payload.size()));
    return true;
}

// Runs one rule's action now. False when the client's connection has ended.
bool MockLobbyServer::Run(Client* c, const ScriptRule& rule, std::uint16_t request) {
    const std::string who = "client " + std::to_string(c->id) + ": ";
    switch (rule.action) {
        case ScriptRule::kReply:
            return SendFrame(c, request >= 0x100, request, DefaultReplyPayload(request));
        case ScriptRule::kSend:
            return SendFrame(c, rule.v110, rule.command, rule.payload);
        case ScriptRule::kClose:
            Print(who + "closing (script line " + std::to_string(rule.line) + ")");
            EndClient(c, false);
            return false;
        case ScriptRule::kReset:
            Print(who + "resetting (script line " + std::to_string(rule.line) + ")");
            EndClient(c, true);
            return false;
        case ScriptRule::kIgnore:
            break;
    }
    return true;
}

bool MockLobbyServer::HandleEvent(Client* c, const Event& event, std::vector<Pending>* pending) {
    Print("client " + std::to_string(c->id) + ": " +
          (event.kind == Event::kFrame ? DescribeFrame(event.frame) : DescribeEvent(event)));
    const bool badTrailer =
        event.kind == Event::kFrame && event.frame.v110 && !event.frame.TrailerOk();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (event.kind == Event::kFrame) ++requests_[event.frame.command];
        if (event.kind != Event::kFrame || badTrailer) ++problems_;
        changed_.notify_all();
    }
    if (event.kind != Event::kFrame) return true;
    const std::uint16_t request = event.frame.command;
    bool matched = false;
    for (const ScriptRule& rule : options_.script.rules) {
        if (!rule.Matches(request)) continue;
        matched = true;
        if (rule.delayMs != 0) {
            pending->push_back(
                {Clock::now() + std::chrono::milliseconds(rule.delayMs), &rule, request});
        } else if (!Run(c, rule, request)) {
            return false;
        }
    }
    if (!matched) {
        ScriptRule reply;
        return Run(c, reply, request);
    }
    return true;
}

void MockLobbyServer::Serve(Client* c) {
    const std::string who = "client " + std::to_string(c->id) + ": ";
    Print(who + "connected");
    FrameDecoder decoder(Sender::kClient);
    std::vector<Pending> pending;
    bool open = true;
    for (const ScriptRule& rule : options_.script.rules) {
        if (rule.trigger != ScriptRule::kOnConnect || !open) continue;
        if (rule.delayMs != 0) {
            pending.push_back({Clock::now() + std::chrono::milliseconds(rule.delayMs), &rule, 0});
        } else {
            open = Run(c, rule, 0);
        }
    }
    std::vector<unsigned char> buffer(kReadBytes);
    while (open) {
        plat::Socket s;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) break;
            s = c->socket;
        }
        int timeout = kPollMs;
        const Clock::time_point now = Clock::now();
        for (const Pending& p : pending) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now);
            timeout = std::max(0, std::min(timeout, static_cast<int>(ms.count())));
        }
        bool readable = false;
        const int ready = plat::WaitSocket(s, &readable, nullptr, timeout);
        if (ready < 0) {
            Print(who + "wait failed (error " + std::to_string(plat::LastSocketError()) + ")");
            break;
        }
        // Due actions in the order they fell due.
        std::stable_sort(pending.begin(), pending.end(),
                         [](const Pending& a, const Pending& b) { return a.due < b.due; });
        while (open && !pending.empty() && pending.front().due <= Clock::now()) {
            const Pending p = pending.front();
            pending.erase(pending.begin());
            open = Run(c, *p.rule, p.request);
        }
        if (!open || !readable) continue;
        const int got = plat::SocketRecv(s, buffer.data(), static_cast<int>(buffer.size()));
        if (got == 0) {
            Print(who + "closed the connection");
            break;
        }
        if (got < 0) {
            const int error = plat::LastSocketError();
            if (error == plat::kWsaWouldBlock || error == plat::kWsaInterrupted) continue;
            Print(who + "connection error " + std::to_string(error));
            break;
        }
        decoder.Feed(buffer.data(), static_cast<std::size_t>(got));
        Event event;
        while (open && decoder.Next(&event)) open = HandleEvent(c, event, &pending);
    }
    if (open) {
        // What the client left unfinished.
        decoder.Finish();
        Event event;
        while (decoder.Next(&event)) HandleEvent(c, event, &pending);
        EndClient(c, false);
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

bool MockLobbyServer::WaitForRequests(std::uint16_t command, std::size_t n, int timeoutMs) {
    return WaitFor(timeoutMs, [&] {
        const auto it = requests_.find(command);
        return it != requests_.end() && it->second >= n;
    });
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
