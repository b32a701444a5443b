// RawClient: a loopback client for the tools suite that sends any bytes and
// decodes what a server answers (tools/decode.h). Used by one thread.
#ifndef ZEFFRAM_TESTS_SUPPORT_RAW_CLIENT_H_
#define ZEFFRAM_TESTS_SUPPORT_RAW_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "support/socket_io.h"
#include "support/wait.h"
#include "tools/decode.h"

namespace zf {
namespace test {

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

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_RAW_CLIENT_H_
