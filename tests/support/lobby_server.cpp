/*
 * Each accepted connection gets a reader thread of its own, which appends what arrives to that
 * client's record under m_lock and signals m_changed; the waiting methods sleep on that condition
 * until their predicate holds or the time runs out. Clients are appended in accept order and never
 * erased, so an index keeps its meaning for the server's lifetime. Sending runs on the caller's
 * thread, beside the reader. The free functions at the end build reply frames with little-endian
 * fields.
 */
#include "support/lobby_server.h"

#include <algorithm>
#include <chrono>

namespace zf {
namespace test {

// Held through a unique_ptr, so its address survives growth of m_clients while the reader thread
// keeps a raw pointer to it.
struct LobbyServer::Client {
    plat::Socket socket = plat::kInvalidSocket;
    Bytes received;
    bool closed = false;
    bool shut = false;  // Close/Reset was called: the reader stops
    std::thread reader;
};

LobbyServer::LobbyServer() : LobbyServer(ReadPolicy()) {}

LobbyServer::LobbyServer(ReadPolicy policy)
    : m_policy(policy),
      m_paused(policy.paused),
      m_acceptor([this](plat::Socket s) { Accepted(s); }) {}

LobbyServer::~LobbyServer() {
    // The acceptor goes first: after it no callback can add a client, so the loop below may walk
    // m_clients without the lock.
    m_acceptor.Stop();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    // Joined without m_lock, because a reader takes it once more on its way out.
    for (auto& c : m_clients) {
        if (c->reader.joinable()) c->reader.join();
        if (c->socket != plat::kInvalidSocket) plat::SocketClose(c->socket);
    }
}

void LobbyServer::Accepted(plat::Socket s) {
    if (m_policy.receiveBuffer > 0) plat::SocketSetReceiveBuffer(s, m_policy.receiveBuffer);
    // Held until the thread object is stored. The new reader begins by taking the same lock, so it
    // cannot run on before the client is complete.
    std::lock_guard<std::mutex> guard(m_lock);
    m_clients.push_back(std::make_unique<Client>());
    Client* c = m_clients.back().get();
    c->socket = s;
    c->reader = std::thread([this, c] { ReadLoop(c); });
    m_changed.notify_all();
}

void LobbyServer::ReadLoop(Client* c) {
    // At least one byte: a read of length 0 would return 0 and pass for the peer's close.
    std::vector<unsigned char> buffer(std::max<std::size_t>(m_policy.chunk, 1));
    for (;;) {
        bool paused;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stopping || c->shut) break;
            paused = m_paused;
        }
        // Bytes left unread fill the socket buffers until the client's sends come up short. The
        // peer's close goes unnoticed here too, so closed stays false until reading starts or the
        // loop is told to stop.
        if (m_policy.never || paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        bool readable = false;
        // Waits in slices of 50 ms, so that m_stopping and shut are seen on a silent connection.
        const int ready = plat::WaitSocket(c->socket, &readable, nullptr, 50);
        if (ready < 0) break;
        if (ready == 0) continue;
        const int got = plat::SocketRecv(c->socket, buffer.data(), static_cast<int>(buffer.size()));
        if (got <= 0) break;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            c->received.insert(c->received.end(), buffer.begin(), buffer.begin() + got);
            m_changed.notify_all();
        }
        if (m_policy.pauseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_policy.pauseMs));
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Set however the loop ended: the peer's close, an error, End or the destructor.
    c->closed = true;
    m_changed.notify_all();
}

// The pointer may be used after the lock is released, since clients are not erased before the
// destructor.
LobbyServer::Client* LobbyServer::Get(std::size_t i) {
    std::lock_guard<std::mutex> guard(m_lock);
    return i < m_clients.size() ? m_clients[i].get() : nullptr;
}

bool LobbyServer::WaitForClients(std::size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_clients.size() >= n; });
}

std::size_t LobbyServer::ClientCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clients.size();
}

Bytes LobbyServer::Received(std::size_t client) {
    std::lock_guard<std::mutex> guard(m_lock);
    return client < m_clients.size() ? m_clients[client]->received : Bytes();
}

// n counts from the start of the connection, not from the previous call.
bool LobbyServer::WaitForBytes(std::size_t n, std::size_t client, int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        return client < m_clients.size() && m_clients[client]->received.size() >= n;
    });
}

bool LobbyServer::WaitForClientClosed(std::size_t client, int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        return client < m_clients.size() && m_clients[client]->closed;
    });
}

// Ten bytes with pieces {3, 4} go out as 3, 4 and 3, with a pause after the first two. A size
// beyond the remainder is cut to it, and a size of 0 adds only a pause. False when the client does
// not arrive in time or a send fails, possibly after part of the bytes went out.
bool LobbyServer::Send(const Bytes& bytes, std::size_t client, std::vector<std::size_t> pieces,
                       int pauseMs) {
    if (!WaitForClients(client + 1)) return false;
    Client* c = Get(client);
    std::size_t offset = 0;
    std::size_t piece = 0;
    while (offset < bytes.size()) {
        std::size_t n = piece < pieces.size() ? pieces[piece++] : bytes.size() - offset;
        n = std::min(n, bytes.size() - offset);
        std::size_t sent = 0;
        while (sent < n) {
            const int r = plat::SocketSend(c->socket, bytes.data() + offset + sent,
                                           static_cast<int>(n - sent));
            if (r < 0) return false;
            sent += static_cast<std::size_t>(r);
        }
        offset += n;
        if (offset < bytes.size() && pauseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
    return true;
}

void LobbyServer::Resume() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Needs no notify: paused readers look at the flag every 10 ms.
    m_paused = false;
}

void LobbyServer::Close(std::size_t client) {
    End(client, false);
}

void LobbyServer::Reset(std::size_t client) {
    End(client, true);
}

// Stops the client's reader first, so that the socket number is closed only
// once nothing else uses it.
void LobbyServer::End(std::size_t client, bool reset) {
    if (!WaitForClients(client + 1)) return;
    Client* c = Get(client);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Tested and set under one lock, so that a single caller joins and closes; a later Close
        // or Reset does nothing.
        if (c->shut) return;
        c->shut = true;
    }
    // Outside m_lock, which the reader needs to finish.
    if (c->reader.joinable()) c->reader.join();
    // Has to come before the close, whose manner it decides.
    if (reset) plat::SocketSetAbortiveClose(c->socket);
    plat::SocketClose(c->socket);
    // Keeps the destructor from closing the same number again.
    c->socket = plat::kInvalidSocket;
}

namespace {

// Writes the low width bytes of v, lowest first: 0x0102 with width 2 becomes 02 01. b must already
// reach at + width.
void Put(Bytes& b, std::size_t at, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// The length field counts the payload alone: command 5 with three bytes begins 00 01 05 00 03 00
// 00 00.
Bytes ServerV100(std::uint16_t command, const Bytes& payload) {
    Bytes b(8 + payload.size());
    b[0] = 0x00;
    b[1] = 0x01;
    Put(b, 2, command, 2);
    Put(b, 4, static_cast<std::uint32_t>(payload.size()), 4);
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
}

// Each payload byte is XORed with the low byte of the sequence: under sequence 0x0102, 0x41 is
// sent as 0x43. The frame is 16 bytes longer than its payload, 12 before it and 4 after.
Bytes ServerV110(std::uint16_t command, std::uint32_t sequence, const Bytes& payload) {
    Bytes b(12 + payload.size() + 4);
    b[0] = 0x10;
    b[1] = 0x01;
    Put(b, 2, command, 2);
    Put(b, 4, sequence, 4);
    Put(b, 8, static_cast<std::uint32_t>(payload.size()), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        b[12 + i] = static_cast<unsigned char>(payload[i] ^ (sequence & 0xFF));
    }
    // The client does not verify the trailer.
    Put(b, 12 + payload.size(), 0xEFBEADDEu, 4);
    return b;
}

}  // namespace test
}  // namespace zf
