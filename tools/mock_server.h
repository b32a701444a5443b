// MockLobbyServer: a stand-in lobby server for demos and manual tests. It
// listens on a loopback port, accepts any number of clients, decodes every
// frame each client sends and prints one line per request (command name and
// fields by name, V110 sequence number and trailer check), and answers as
// its script says: by default one reply frame per request (tools/script.h).
// Garbage, truncated frames and bad trailers are reported and skipped; no
// input from a client can stop the server or another client.
//
// Thread safety: all members may be called from any thread. Printed lines
// come from the server's threads, one call of the printer at a time.
#ifndef ZEFFRAM_TOOLS_MOCK_SERVER_H_
#define ZEFFRAM_TOOLS_MOCK_SERVER_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tools/script.h"

namespace zf {
namespace tools {

class MockLobbyServer {
  public:
    typedef std::function<void(const std::string& line)> Printer;

    struct Options {
        std::uint16_t port = 0;  // 0: a free port
        Script script;
        Printer print;  // null: print nothing
    };

    explicit MockLobbyServer(Options options);
    ~MockLobbyServer();  // Stop()
    MockLobbyServer(const MockLobbyServer&) = delete;
    MockLobbyServer& operator=(const MockLobbyServer&) = delete;

    // Listens on 127.0.0.1. False with *error when the port cannot be had.
    // REQUIRES: called once.
    bool Start(std::string* error);
    std::uint16_t Port() const { return port_; }
    // Closes the listener and every client, and waits for the threads.
    void Stop();

    // Requests of one code received so far, over all clients.
    std::size_t RequestCount(std::uint16_t command);
    bool WaitForRequests(std::uint16_t command, std::size_t n, int timeoutMs);
    // Clients whose connection has ended (either side closed it).
    std::size_t ClientsEnded();
    bool WaitForClientsEnded(std::size_t n, int timeoutMs);
    // Garbage runs, truncated frames and bad trailers seen so far.
    std::size_t Problems();

  private:
    struct Client;
    struct Pending;

    void AcceptLoop();
    void Serve(Client* client);
    bool HandleEvent(Client* client, const Event& event, std::vector<Pending>* pending);
    bool Run(Client* client, const ScriptRule& rule, std::uint16_t request);
    bool SendFrame(Client* client, bool v110, std::uint16_t command, const Bytes& payload);
    void EndClient(Client* client, bool reset);
    void Print(const std::string& line);
    template <typename Predicate>
    bool WaitFor(int timeoutMs, Predicate predicate);

    Options options_;
    plat::Socket listener_ = plat::kInvalidSocket;
    std::uint16_t port_ = 0;
    bool netStarted_ = false;
    std::thread acceptor_;

    std::mutex lock_;  // guards what follows
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Client>> clients_;
    std::map<std::uint16_t, std::size_t> requests_;
    std::size_t ended_ = 0;
    std::size_t problems_ = 0;

    std::mutex printLock_;
};

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_MOCK_SERVER_H_
