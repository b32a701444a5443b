// The client side of the command-line tools, on the library's public API
// only: opening a connection (directly or through a SOCKS proxy) with clear
// messages when it fails, and a listener that prints every frame received,
// every reset and every debug line, and counts what arrived.
//
// Thread safety: ClientSession's callbacks run on the connection's daemon
// thread (and, for debug lines, on any library thread); its counters and
// waits may be used from any thread.
#ifndef ZEFFRAM_TOOLS_CLIENT_SESSION_H_
#define ZEFFRAM_TOOLS_CLIENT_SESSION_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/console.h"
#include "zeffram/net_connection.h"

namespace zf {
namespace tools {

struct Endpoint {
    std::string host;  // narrow text of the system
    std::uint16_t port = 0;
};

// An address as every tool (and the Python package) takes it: "HOST:PORT" or
// "lobby://HOST:PORT" with a port of 1..65535, HOST an IPv4 literal, a host
// name or a bracketed IPv6 literal ("[::1]:7000"; the host is then "::1");
// false when it is not that.
bool ParseEndpoint(const std::string& text, Endpoint* endpoint);
// Empty for an address ParseEndpoint takes; otherwise what is wrong with
// it, e.g. that an IPv6 address such as "::1:4000" needs its brackets.
std::string EndpointProblem(const std::string& text);
// "HOST:PORT", with an IPv6 host in brackets.
std::string ToString(const Endpoint& endpoint);

struct ProxySettings {
    unsigned char version = 0;  // 0: no proxy, 4 or 5
    Endpoint at;
    std::string user;  // SOCKS5 only; empty: no authentication
    std::string password;
};

class ClientSession;

// Sets the proxy (if any) and the lobby server, then connects. Reports what
// it does as the session's status lines, and "connected" through
// ClientSession::AnnounceConnected. False with *error explaining the
// failure (which address could not be reached, the socket error, or a
// proxy that refused).
bool OpenConnection(CNetConnection& connection, const Endpoint& server, const ProxySettings& proxy,
                    ClientSession& session, std::string* error);

// A listener that prints every frame received and the reason of a reset,
// and counts what arrived. Lines that come before AnnounceConnected (the
// daemon runs as soon as Connect has the socket) are held back until then,
// so that the output reads in order. A reset is reported once.
class ClientSession : public IClientListener {
  public:
    // Where status lines (progress, debug lines) go; frames always go to
    // the output, reset reasons to the error stream.
    enum StatusTo { kStatusToOut, kStatusToErr, kStatusOff };

    ClientSession(Console& console, std::string prefix, StatusTo status);

    bool OnCommand(CNetConnection* connection, unsigned short version, unsigned short command,
                   unsigned int length, unsigned char* payload) override;
    void OnReset(CNetConnection* connection) override;

    // For SetZefframDebugReceiver, with the session as the context.
    static void DebugLine(const zwchar* line, void* context);

    void Status(const std::string& line);
    // Prints "connected" and then what was held back.
    void AnnounceConnected();

    std::size_t Received();
    std::size_t ReceivedOf(std::uint16_t command);
    bool WasReset();
    // Waits until the condition (called under the session's lock, with the
    // frames received so far by command) holds, a reset happened, or the
    // time is up. True when the condition holds.
    bool WaitFor(int timeoutMs,
                 const std::function<bool(const std::map<std::uint16_t, std::size_t>&)>& cond);

  private:
    enum Kind { kStatusLine, kFrameLine, kErrorLine };
    struct Line {
        Kind kind;
        std::string text;
    };
    void Write(Kind kind, const std::string& text);
    // Writes the line, or holds it back until AnnounceConnected.
    void Emit(Kind kind, const std::string& text);  // REQUIRES: m_lock held

    Console& m_console;
    const std::string m_prefix;
    const StatusTo m_status;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_announced = false;
    std::vector<Line> m_held;
    std::map<std::uint16_t, std::size_t> m_received;
    std::size_t m_total = 0;
    bool m_reset = false;
};

// The connection's statistics as one line, e.g. "statistics: sent 3 frames
// (52 bytes), received 3 frames (61 bytes), 0 refused, queued 0 bytes (most
// 52), 1 connect, 0 resets, last frame 12 ms ago".
std::string DescribeStatistics(CNetConnection& connection);

// The reading of a payload as a lobby reply (u32 status, then a text as a
// package writes it) when the payload is exactly that, e.g.
// "status=0 text=\"Login ok\""; empty otherwise.
std::string ReadAsReply(unsigned short command, unsigned int length, unsigned char* payload);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_CLIENT_SESSION_H_
