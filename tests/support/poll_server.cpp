/*
 * One thread polls the listener and the open clients together, accepts what is waiting and passes
 * each ready client to Serve, which reads once, queues an echo per whole frame and writes what the
 * socket takes. The sockets are non-blocking, so a slow client does not hold up the others.
 * Statistics and the client list are shared with the test's threads under m_lock, and m_changed
 * wakes those that wait for a count.
 */
#include "support/poll_server.h"

#include <chrono>

#include "support/client_frames.h"
#include "support/lobby_server.h"
#include "support/test_os.h"

namespace zf {
namespace test {

// reader and outgoing are used by the loop thread alone; stats is also copied out by Stats. A
// closed client stays in the list with an invalid socket, so the others keep their place in accept
// order.
struct PollServer::Client {
    plat::Socket socket = plat::kInvalidSocket;
    ClientFrameReader reader;
    Bytes outgoing;  // echoes not yet accepted by the socket
    ClientStats stats;
};

PollServer::PollServer() {
    int major = 0;
    plat::NetStartup(&major);
    m_listener = plat::TcpListenLoopback(0, &m_port);
    if (m_listener != plat::kInvalidSocket) {
        // Lets the accept loop end with an invalid socket once the queue is empty, instead of
        // blocking.
        plat::SocketSetNonBlocking(m_listener, true);
        m_thread = std::thread([this] { Loop(); });
    }
}

PollServer::~PollServer() {
    m_stopping = true;
    // After the join nothing else closes sockets, so the rest needs no lock.
    if (m_thread.joinable()) m_thread.join();
    for (auto& c : m_clients) {
        if (c->socket != plat::kInvalidSocket) plat::SocketClose(c->socket);
    }
    if (m_listener != plat::kInvalidSocket) plat::SocketClose(m_listener);
    plat::NetCleanup();
}

// The clients are only added and their sockets only closed on this thread,
// so it reads them without the lock; counters change under it.
void PollServer::Loop() {
    std::vector<plat::PollEntry> wait;
    // order[i] belongs to wait[i + 1], as entry 0 is the listener. Closed clients are skipped:
    // with clients 0 and 2 open, order[1] is client 2.
    std::vector<Client*> order;
    while (!m_stopping) {
        wait.clear();
        order.clear();
        wait.push_back({m_listener, true, false, false, false});
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto& c : m_clients) {
                if (c->socket == plat::kInvalidSocket) continue;
                // Writability is asked for only while echoes are pending. An idle socket is nearly
                // always writable, and the poll would return at once, round after round.
                wait.push_back({c->socket, true, !c->outgoing.empty(), false, false});
                order.push_back(c.get());
            }
        }
        if (plat::PollSockets(wait.data(), wait.size(), nullptr, 50) <= 0) continue;
        if (wait[0].readable) {
            for (;;) {
                const plat::Socket s = plat::SocketAccept(m_listener);
                if (s == plat::kInvalidSocket) break;
                plat::SocketSetNonBlocking(s, true);
                std::lock_guard<std::mutex> guard(m_lock);
                // The newcomer is not in order yet and is first served in the next round. The
                // pointers in order survive this growth, as the vector holds unique_ptrs.
                m_clients.push_back(std::make_unique<Client>());
                m_clients.back()->socket = s;
                m_changed.notify_all();
            }
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (wait[i + 1].readable || wait[i + 1].writable)
                Serve(*order[i], wait[i + 1].readable);
        }
    }
}

void PollServer::Serve(Client& c, bool readable) {
    if (readable) {
        // One read per round gives every client its turn; what is left makes the socket readable
        // again at the next poll.
        unsigned char buffer[16384];
        const int got = plat::SocketRecv(c.socket, buffer, static_cast<int>(sizeof buffer));
        if (got > 0) {
            c.reader.Feed(buffer, static_cast<std::size_t>(got));
            ClientFrame frame;
            std::size_t whole = 0;
            while (c.reader.Next(frame)) {
                const Bytes echo = ServerV100(frame.command, frame.payload);
                c.outgoing.insert(c.outgoing.end(), echo.begin(), echo.end());
                ++whole;
                std::lock_guard<std::mutex> guard(m_lock);
                // The previous checksum seeds the next, which makes the result depend on frame
                // order. It is updated before the counts below, so a test that has waited for n
                // frames finds their payloads included.
                c.stats.checksum =
                    Fnv1a(frame.payload.data(), frame.payload.size(), c.stats.checksum);
            }
            std::lock_guard<std::mutex> guard(m_lock);
            c.stats.frames += whole;
            c.stats.malformed = c.reader.Malformed();
            m_frames += whole;
            if (whole > 0) m_changed.notify_all();
        } else if (got == 0 || plat::LastSocketError() != plat::kWsaWouldBlock) {
            std::lock_guard<std::mutex> guard(m_lock);
            c.stats.closed = true;
            plat::SocketClose(c.socket);
            c.socket = plat::kInvalidSocket;
            c.outgoing.clear();
            m_changed.notify_all();
            // The socket is gone, so the send below must not be reached.
            return;
        }
    }
    // Echoes go out as far as the socket takes them (non-blocking).
    if (!c.outgoing.empty()) {
        const int sent =
            plat::SocketSend(c.socket, c.outgoing.data(), static_cast<int>(c.outgoing.size()));
        // The unsent tail stays queued and makes Loop ask for writability.
        if (sent > 0) c.outgoing.erase(c.outgoing.begin(), c.outgoing.begin() + sent);
    }
}

bool PollServer::WaitForClients(std::size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_clients.size() >= n; });
}

// Counts over all clients, so one busy client can satisfy it alone.
bool PollServer::WaitForFrames(std::size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_frames >= n; });
}

std::size_t PollServer::FramesReceived() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

// A snapshot in accept order, closed clients included.
std::vector<PollServer::ClientStats> PollServer::Stats() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<ClientStats> out;
    for (auto& c : m_clients) out.push_back(c->stats);
    return out;
}

}  // namespace test
}  // namespace zf
