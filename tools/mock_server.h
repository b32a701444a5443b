// MockLobbyServer: a stand-in lobby server for demos, manual tests and load
// tests. It listens on an IPv4 or IPv6 address, serves many clients at once on one
// event-loop thread, decodes every frame each client sends and prints one
// line per request (command name and fields by name, V110 sequence number and
// trailer check), and answers as its script says: by default one reply frame
// per request (tools/script.h). Delayed actions are timers of the loop, so a
// delay holds up no other client. Garbage, truncated frames and bad trailers
// are reported and skipped; no input from a client can stop the server or
// another client.
//
// The loop waits on the system's scalable readiness mechanism through
// standalone Asio (epoll on Linux, an I/O completion port on Windows, where
// a zero-byte receive tells that a socket is readable), so a turn costs what
// is ready, not what is open. On Windows a client whose answers wait for
// room to be sent is watched by Asio's select-based helper thread, which
// holds only such clients. Each client's frames are taken
// kEventsPerTurn at a time before the next ready client has its turn, so
// that clients that flood the server do not hold up a newcomer.
//
// Limits: at most Options::maxClients clients at once; further connections
// wait in the listener's backlog until one leaves. A client is not read from
// (its requests wait in the socket) while more than kMaxPendingOutput bytes
// of answers wait for it to read them, while kMaxDelayedPerClient of its
// delayed actions wait for their time, or while kMaxDelayed delayed actions
// of all clients do; reading goes on once it is under the bound again.
// Nothing is kept for a client once it has left but the counters. When the
// process runs out of descriptors, accepting pauses for kAcceptPauseMs and
// the server says so once. A client that closes its side without reading
// its last answers has closed in order: that is no failure.
//
// Thread safety: all members may be called from any thread. Printed lines
// come from the event-loop thread.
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

    static constexpr std::size_t kDefaultMaxClients = 10000;
    static constexpr std::size_t kMaxPendingOutput = 256 * 1024;
    static constexpr std::size_t kMaxDelayedPerClient = 4096;
    static constexpr std::size_t kMaxDelayed = 262144;
    static constexpr int kEventsPerTurn = 64;
    static constexpr int kAcceptPauseMs = 200;

    struct Options {
        plat::NetAddress address;                     // IPv4 or IPv6; default 127.0.0.1
        std::uint16_t port = 0;                       // 0: a free port
        std::size_t maxClients = kDefaultMaxClients;  // >= 1, over all threads
        // Event-loop threads, each with a listener of its own on the shared
        // port (plat::TcpListenShared), the clients spread over them by the
        // system; the counters are the server's, over all. 1: one listener
        // that is not shared. Above 1 only where the system shares ports.
        std::size_t threads = 1;
        // Listen on a shared port also with one thread, so that further
        // servers (other processes) can share it.
        bool sharePort = false;
        Script script;
        Printer print;  // the lines of each client; null: print nothing
        Printer warn;   // problems of the server itself (accepting); null: none
        Options();
    };

    explicit MockLobbyServer(Options options);
    ~MockLobbyServer();  // Stop()
    MockLobbyServer(const MockLobbyServer&) = delete;
    MockLobbyServer& operator=(const MockLobbyServer&) = delete;

    // Listens and starts the event loops. False with *error when the address
    // cannot be had (e.g. "cannot listen on 127.0.0.1:80: 10048 address
    // already in use"). REQUIRES: called once.
    bool Start(std::string* error);
    // The clients the process's descriptor limit lets it hold at once, after
    // Start raised that limit as far as it is allowed: maxClients, or fewer
    // when the limit is lower (further clients then wait to be accepted).
    std::size_t ClientRoom() const { return m_clientRoom; }
    // The descriptor limit in force after Start (0 when unknown).
    std::size_t DescriptorLimit() const { return m_descriptorLimit; }
    std::uint16_t Port() const { return m_port; }
    // Ends the event loop, closing the listener and every client.
    void Stop();

    // Requests of one code received so far, over all clients.
    std::size_t RequestCount(std::uint16_t command);
    // Every code received so far with its count.
    std::map<std::uint16_t, std::size_t> RequestCounts();
    bool WaitForRequests(std::uint16_t command, std::size_t n, int timeoutMs);
    // Clients accepted so far.
    std::size_t ClientsAccepted();
    // Clients whose connection has ended (either side closed it).
    std::size_t ClientsEnded();
    bool WaitForClientsEnded(std::size_t n, int timeoutMs);
    // Events seen so far that are no sound frame (IsProblem, tools/decode.h).
    std::size_t Problems();

  private:
    class Loop;

    template <typename Predicate>
    bool WaitFor(int timeoutMs, Predicate predicate);

    // Everything but the listener and the clients: descriptors for the
    // process's own files and the event loops' own.
    static constexpr std::size_t kReservedDescriptors = 64;

    Options m_options;
    std::vector<std::unique_ptr<Loop>> m_state;  // from Start to Stop
    std::uint16_t m_port = 0;
    bool m_netStarted = false;
    std::size_t m_clientRoom = 0;
    std::size_t m_descriptorLimit = 0;
    std::vector<std::thread> m_loops;

    friend class Loop;
    std::mutex m_lock;  // guards what follows
    std::condition_variable m_changed;
    std::map<std::uint16_t, std::size_t> m_requests;
    std::size_t m_accepted = 0;
    std::size_t m_ended = 0;
    std::size_t m_problems = 0;
};

// "1.2.3.4" (a dotted quad) or an IPv6 literal ("::1", also "[::1]") as
// the address to listen on; false with *error for anything else.
bool ParseListenAddress(const std::string& text, plat::NetAddress* address, std::string* error);
// "127.0.0.1:7000", "[::1]:7000": the address as a client writes it.
std::string DescribeListenAddress(const plat::NetAddress& address, std::uint16_t port);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_MOCK_SERVER_H_
