/*
 * Each accepted client gets its own thread, which runs Serve: Handshake first, then one Pump per
 * direction until either side ends. Keep registers client and target sockets alike, and they are
 * only shut down while threads run; the destructor closes them after the joins, so no thread is
 * left holding a closed socket. m_lock guards the socket and thread lists, the stop flag and both
 * counters.
 */
#include "support/socks5_relay.h"

#include <cstring>
#include <utility>

#include "support/socket_io.h"

namespace zf {
namespace test {

Socks5Relay::Socks5Relay(std::string user, std::string password)
    : m_user(std::move(user)),
      m_password(std::move(password)),
      m_acceptor([this](plat::Socket s) { Accepted(s); }) {}

Socks5Relay::~Socks5Relay() {
    // Comes first because the join loop below walks m_threads without the lock and relies on
    // Accepted adding no more.
    m_acceptor.Stop();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        for (plat::Socket s : m_sockets) plat::SocketShutdownBoth(s);
    }
    // Joined without the lock, since a thread still in Keep or at a counter needs it to finish.
    for (std::thread& t : m_threads) t.join();
    for (plat::Socket s : m_sockets) plat::SocketClose(s);
}

std::size_t Socks5Relay::Relayed() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_relayed;
}

std::size_t Socks5Relay::Refused() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_refused;
}

void Socks5Relay::Keep(plat::Socket s) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sockets.push_back(s);
    // Covers a socket registered after the destructor has already gone through the list.
    if (m_stopping) plat::SocketShutdownBoth(s);
}

void Socks5Relay::Accepted(plat::Socket client) {
    // Called before the lock is taken, because Keep locks the same non-recursive mutex.
    Keep(client);
    std::lock_guard<std::mutex> guard(m_lock);
    m_threads.emplace_back([this, client] { Serve(client); });
}

// The server side of RFC 1928 (CONNECT to an IPv4 address) and RFC 1929.
bool Socks5Relay::Handshake(plat::Socket client, plat::Socket* target) {
    unsigned char b[512];
    if (!RecvAll(client, b, 2) || b[0] != 5 || !RecvAll(client, b + 2, b[1])) return false;
    const unsigned char method = m_user.empty() ? 0x00 : 0x02;
    const unsigned char choice[] = {5, method};
    if (!SendAll(client, choice, 2)) return false;
    if (method == 0x02) {
        // The extra byte is the password length that follows the name. For "bob", b[1] is 3, four
        // bytes are read, and the length sits in b[5].
        if (!RecvAll(client, b, 2) || !RecvAll(client, b + 2, b[1] + 1u)) return false;
        const std::string user(reinterpret_cast<char*>(b + 2), b[1]);
        const std::size_t passwordLength = b[2 + b[1]];
        // Reuses b from the start; the name has already been copied out.
        if (!RecvAll(client, b, passwordLength)) return false;
        const std::string password(reinterpret_cast<char*>(b), passwordLength);
        const bool right = user == m_user && password == m_password;
        if (!right) {
            // Counted before the answer, which the client may act on at once.
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_refused;
        }
        const unsigned char status[] = {1, static_cast<unsigned char>(right ? 0 : 1)};
        if (!SendAll(client, status, 2) || !right) return false;
    }
    if (!RecvAll(client, b, 10) || b[1] != 1 || b[3] != 1) return false;
    std::uint32_t address;
    // Copied without swapping, so the address stays in network order, while the port is assembled
    // into a number: bytes 0x1F and 0x90 give 8080.
    std::memcpy(&address, b + 4, 4);
    const std::uint16_t port = static_cast<std::uint16_t>(b[8] << 8 | b[9]);
    *target = plat::TcpSocket();
    Keep(*target);
    const bool connected = plat::SocketConnect(*target, address, port) == 0;
    // Any failed connect is answered with code 5, connection refused. Such a client counts neither
    // as relayed nor as refused.
    const unsigned char reply[] = {
        5, static_cast<unsigned char>(connected ? 0 : 5), 0, 1, 0, 0, 0, 0, 0, 0};
    return SendAll(client, reply, sizeof reply) && connected;
}

void Socks5Relay::Pump(plat::Socket from, plat::Socket to) {
    unsigned char buffer[4096];
    for (;;) {
        const int r = plat::SocketRecv(from, buffer, sizeof buffer);
        if (r <= 0 || !SendAll(to, buffer, static_cast<std::size_t>(r))) break;
    }
    // Shutting down both sockets also wakes the Pump of the other direction from its receive, so
    // that Serve's join can return.
    plat::SocketShutdownBoth(to);
    plat::SocketShutdownBoth(from);
}

void Socks5Relay::Serve(plat::Socket client) {
    plat::Socket target = plat::kInvalidSocket;
    if (!Handshake(client, &target)) {
        plat::SocketShutdownBoth(client);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_relayed;
    }
    std::thread back([client, target] { Pump(target, client); });
    Pump(client, target);
    back.join();
}

}  // namespace test
}  // namespace zf
