// PollServer: a loopback lobby server for many clients on one thread, for
// load tests where LobbyServer's thread per client does not scale. It waits
// on all its sockets at once, reads every client's frames with a
// ClientFrameReader, and answers each whole frame with a server V100 frame of
// the same command and payload (an echo). It keeps, per client in accept
// order, the count and an order-sensitive checksum of the frames received.
//
// Thread safety: all members may be called from any thread.
#ifndef ZEFFRAM_TESTS_SUPPORT_POLL_SERVER_H_
#define ZEFFRAM_TESTS_SUPPORT_POLL_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace zf {
namespace test {

class PollServer {
  public:
    struct ClientStats {
        std::size_t frames = 0;
        std::uint32_t checksum = 2166136261u;  // Fnv1a over the payloads in order
        bool malformed = false;
        bool closed = false;
    };

    PollServer();
    ~PollServer();

    std::uint16_t Port() const { return m_port; }
    static const char* Host() { return "127.0.0.1"; }

    bool WaitForClients(std::size_t n, int timeoutMs = 20000);
    // Waits until the frames received from all clients together reach n.
    bool WaitForFrames(std::size_t n, int timeoutMs = 20000);
    std::size_t FramesReceived();
    std::vector<ClientStats> Stats();

  private:
    struct Client;
    void Loop();
    void Serve(Client& client, bool readable);

    plat::Socket m_listener = plat::kInvalidSocket;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Client>> m_clients;  // guarded by m_lock
    std::size_t m_frames = 0;                        // guarded by m_lock
    std::thread m_thread;
};

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_POLL_SERVER_H_
