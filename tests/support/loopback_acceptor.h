// LoopbackAcceptor: the accepting half of every loopback server of the tests.
// Listens on a free port of 127.0.0.1 and hands each accepted socket to the
// owner's callback, on the acceptor's own thread, until Stop.
//
// Thread safety: Port and Valid from any thread; Stop from one thread (the
// destructor calls it). The callback runs on the acceptor thread, one call at
// a time, and owns the socket it is given.
#ifndef ZEFFRAM_TESTS_SUPPORT_LOOPBACK_ACCEPTOR_H_
#define ZEFFRAM_TESTS_SUPPORT_LOOPBACK_ACCEPTOR_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/platform.h"

namespace zf {
namespace test {

class LoopbackAcceptor {
  public:
    // Starts listening and accepting. Check Valid().
    explicit LoopbackAcceptor(std::function<void(plat::Socket)> onClient);
    ~LoopbackAcceptor();
    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    bool Valid() const { return m_listener != plat::kInvalidSocket; }
    std::uint16_t Port() const { return m_port; }
    // Stops accepting and waits for the acceptor thread; no callback runs
    // after it returns. Idempotent.
    void Stop();

  private:
    void Loop();

    std::function<void(plat::Socket)> m_onClient;
    plat::Socket m_listener = plat::kInvalidSocket;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_LOOPBACK_ACCEPTOR_H_
