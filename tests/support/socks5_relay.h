// Socks5Relay: a loopback SOCKS5 proxy that relays to IPv4 targets, with no
// authentication (an empty user name) or RFC 1929 user name and password, and
// counts the clients it relayed and the credentials it refused.
//
// Thread safety: every member may be called from any thread.
#ifndef ZEFFRAM_TESTS_SUPPORT_SOCKS5_RELAY_H_
#define ZEFFRAM_TESTS_SUPPORT_SOCKS5_RELAY_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/loopback_acceptor.h"

namespace zf {
namespace test {

class Socks5Relay {
  public:
    // An empty user name: the relay asks for no authentication.
    Socks5Relay(std::string user, std::string password);
    ~Socks5Relay();
    Socks5Relay(const Socks5Relay&) = delete;
    Socks5Relay& operator=(const Socks5Relay&) = delete;

    std::uint16_t Port() const { return m_acceptor.Port(); }
    std::size_t Relayed();
    std::size_t Refused();

  private:
    void Keep(plat::Socket s);
    void Accepted(plat::Socket client);
    bool Handshake(plat::Socket client, plat::Socket* target);
    static void Pump(plat::Socket from, plat::Socket to);
    void Serve(plat::Socket client);

    const std::string m_user, m_password;
    std::mutex m_lock;
    bool m_stopping = false;
    std::vector<plat::Socket> m_sockets;
    std::vector<std::thread> m_threads;
    std::size_t m_relayed = 0;
    std::size_t m_refused = 0;
    LoopbackAcceptor m_acceptor;  // last: it calls Accepted from the first client on
};

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_SOCKS5_RELAY_H_
