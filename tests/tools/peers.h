// Peers for the tools suite: a raw loopback client that sends any bytes and
// decodes what a server answers, and a SOCKS5 relay (no authentication, or
// RFC 1929 user name and password) that records the credentials it was
// given. Both use the platform layer only.
//
// Thread safety: RawClient is used by one thread; Socks5Relay's members may
// be called from any thread.
#ifndef ZEFFRAM_TESTS_TOOLS_PEERS_H_
#define ZEFFRAM_TESTS_TOOLS_PEERS_H_

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/wait.h"
#include "tools/decode.h"

namespace zf {
namespace test {

namespace plat = zf::plat;

// Reads exactly n bytes; false when the connection ends first.
inline bool RecvAll(plat::Socket s, unsigned char* out, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
        const int r = plat::SocketRecv(s, out + got, static_cast<int>(n - got));
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

inline bool SendAll(plat::Socket s, const unsigned char* data, std::size_t n) {
    for (std::size_t sent = 0; sent < n;) {
        const int r = plat::SocketSend(s, data + sent, static_cast<int>(n - sent));
        if (r <= 0) return false;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

class RawClient {
  public:
    explicit RawClient(std::uint16_t port) {
        int major = 0;
        plat::NetStartup(&major);
        m_socket = plat::TcpSocket();
        m_connected = plat::SocketConnect(m_socket, plat::ParseIPv4("127.0.0.1"), port) == 0;
    }
    ~RawClient() {
        plat::SocketClose(m_socket);
        plat::NetCleanup();
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_connected; }
    // The close at destruction sends RST instead of FIN.
    void ResetOnClose() { plat::SocketSetAbortiveClose(m_socket); }
    bool Send(const tools::Bytes& bytes) { return SendAll(m_socket, bytes.data(), bytes.size()); }

    // Reads until n server frames have been decoded in all, or the connection
    // ends, or the deadline passes. The frames decoded so far.
    const std::vector<tools::Frame>& ReadFrames(std::size_t n, int timeoutMs = kDeadlineMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_frames.size() < n && !m_ended && std::chrono::steady_clock::now() < end) {
            bool readable = false;
            if (plat::WaitSocket(m_socket, &readable, nullptr, 50) <= 0 || !readable) continue;
            unsigned char buffer[4096];
            const int r = plat::SocketRecv(m_socket, buffer, sizeof buffer);
            if (r <= 0) {
                m_ended = true;
                m_endError = r < 0 ? plat::LastSocketError() : 0;
                break;
            }
            m_decoder.Feed(buffer, static_cast<std::size_t>(r));
            tools::Event event;
            while (m_decoder.Next(&event)) {
                if (event.kind == tools::Event::kFrame) m_frames.push_back(event.frame);
            }
        }
        return m_frames;
    }
    // Waits for the server to end the connection: true when it did, with the
    // socket error of the end (0 for an orderly close).
    bool WaitForEnd(int* error, int timeoutMs = kDeadlineMs) {
        ReadFrames(static_cast<std::size_t>(-1), timeoutMs);
        *error = m_endError;
        return m_ended;
    }

  private:
    plat::Socket m_socket = plat::kInvalidSocket;
    bool m_connected = false;
    tools::FrameDecoder m_decoder{tools::Sender::kServer};
    std::vector<tools::Frame> m_frames;
    bool m_ended = false;
    int m_endError = 0;
};

class Socks5Relay {
  public:
    // An empty user name: the relay asks for no authentication.
    Socks5Relay(std::string user, std::string password)
        : m_user(std::move(user)), m_password(std::move(password)) {
        int major = 0;
        plat::NetStartup(&major);
        m_listener = plat::TcpListenLoopback(0, &m_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~Socks5Relay() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
            for (plat::Socket s : m_sockets) plat::SocketShutdownBoth(s);
        }
        m_acceptor.join();
        for (std::thread& t : m_threads) t.join();
        for (plat::Socket s : m_sockets) plat::SocketClose(s);
        plat::SocketClose(m_listener);
        plat::NetCleanup();
    }
    Socks5Relay(const Socks5Relay&) = delete;
    Socks5Relay& operator=(const Socks5Relay&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::size_t Relayed() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_relayed;
    }
    std::size_t Refused() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_refused;
    }

  private:
    void Keep(plat::Socket s) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sockets.push_back(s);
        if (m_stopping) plat::SocketShutdownBoth(s);
    }

    void Accept() {
        for (;;) {
            bool readable = false;
            const int ready = plat::WaitSocket(m_listener, &readable, nullptr, 50);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_stopping) return;
            }
            if (ready <= 0 || !readable) continue;
            const plat::Socket client = plat::SocketAccept(m_listener);
            if (client == plat::kInvalidSocket) continue;
            Keep(client);
            std::lock_guard<std::mutex> guard(m_lock);
            m_threads.emplace_back([this, client] { Serve(client); });
        }
    }

    // The server side of RFC 1928 (CONNECT to an IPv4 address) and RFC 1929.
    bool Handshake(plat::Socket client, plat::Socket* target) {
        unsigned char b[512];
        if (!RecvAll(client, b, 2) || b[0] != 5 || !RecvAll(client, b + 2, b[1])) return false;
        const unsigned char method = m_user.empty() ? 0x00 : 0x02;
        const unsigned char choice[] = {5, method};
        if (!SendAll(client, choice, 2)) return false;
        if (method == 0x02) {
            if (!RecvAll(client, b, 2) || !RecvAll(client, b + 2, b[1] + 1u)) return false;
            const std::string user(reinterpret_cast<char*>(b + 2), b[1]);
            const std::size_t passwordLength = b[2 + b[1]];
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
        std::memcpy(&address, b + 4, 4);
        const std::uint16_t port = static_cast<std::uint16_t>(b[8] << 8 | b[9]);
        *target = plat::TcpSocket();
        Keep(*target);
        const bool connected = plat::SocketConnect(*target, address, port) == 0;
        const unsigned char reply[] = {
            5, static_cast<unsigned char>(connected ? 0 : 5), 0, 1, 0, 0, 0, 0, 0, 0};
        return SendAll(client, reply, sizeof reply) && connected;
    }

    static void Pump(plat::Socket from, plat::Socket to) {
        unsigned char buffer[4096];
        for (;;) {
            const int r = plat::SocketRecv(from, buffer, sizeof buffer);
            if (r <= 0 || !SendAll(to, buffer, static_cast<std::size_t>(r))) break;
        }
        plat::SocketShutdownBoth(to);
        plat::SocketShutdownBoth(from);
    }

    void Serve(plat::Socket client) {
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

    const std::string m_user, m_password;
    plat::Socket m_listener = plat::kInvalidSocket;
    std::uint16_t m_port = 0;
    std::thread m_acceptor;
    std::mutex m_lock;
    bool m_stopping = false;
    std::vector<plat::Socket> m_sockets;
    std::vector<std::thread> m_threads;
    std::size_t m_relayed = 0;
    std::size_t m_refused = 0;
};

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_TOOLS_PEERS_H_
