// LobbyServer: a loopback stand-in for a lobby server, for tests. Accepts any
// number of clients, records every byte each one sends, and sends scripted
// bytes in chosen pieces with chosen pauses; closes or resets on cue. A client
// can be read slowly (to force short sends) or not at all.
//
// Thread safety: all members may be called from any thread.
#ifndef ZEFFRAM_TESTS_SUPPORT_LOBBY_SERVER_H_
#define ZEFFRAM_TESTS_SUPPORT_LOBBY_SERVER_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/bytes.h"
#include "support/loopback_acceptor.h"

namespace zf {
namespace test {

class LobbyServer {
  public:
    struct ReadPolicy {
        std::size_t chunk = 65536;  // bytes per read
        int pauseMs = 0;            // pause after each read
        bool never = false;         // accept but never read
        bool paused = false;        // accept and read only after Resume()
        int receiveBuffer = 0;      // SO_RCVBUF on accepted sockets (0: default)
    };

    LobbyServer();
    explicit LobbyServer(ReadPolicy policy);
    ~LobbyServer();

    std::uint16_t Port() const { return m_acceptor.Port(); }
    // The address to give SetServer.
    static const char* Host() { return "127.0.0.1"; }

    // Waits until at least n clients have been accepted.
    bool WaitForClients(std::size_t n, int timeoutMs = 20000);
    std::size_t ClientCount();

    // Bytes received so far from client i, and waiting for at least n of them.
    Bytes Received(std::size_t client = 0);
    bool WaitForBytes(std::size_t n, std::size_t client = 0, int timeoutMs = 20000);
    // True once client i's connection has ended (the client closed it).
    bool WaitForClientClosed(std::size_t client = 0, int timeoutMs = 20000);

    // Sends bytes to client i, split into pieces of the given sizes (the rest
    // in one piece) with pauseMs between pieces.
    bool Send(const Bytes& bytes, std::size_t client = 0, std::vector<std::size_t> pieces = {},
              int pauseMs = 0);
    // Starts reading clients accepted with ReadPolicy::paused.
    void Resume();
    // Orderly close (FIN) or reset (RST) of client i's connection.
    void Close(std::size_t client = 0);
    void Reset(std::size_t client = 0);

  private:
    struct Client;
    void Accepted(plat::Socket s);
    void ReadLoop(Client* client);
    void End(std::size_t client, bool reset);
    Client* Get(std::size_t i);

    ReadPolicy m_policy;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Client>> m_clients;
    bool m_stopping = false;
    bool m_paused = false;
    LoopbackAcceptor m_acceptor;  // last: it calls Accepted from the first client on
};

// Frames as the server writes them (server markers), for scripted replies.
Bytes ServerV100(std::uint16_t command, const Bytes& payload);
Bytes ServerV110(std::uint16_t command, std::uint32_t sequence, const Bytes& payload);

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_LOBBY_SERVER_H_
