// UnansweredAddress: a loopback address where a connect is never answered,
// as with a server behind a firewall that drops packets. A listener with the
// smallest accept queue never accepts; once connects have filled its queue,
// the system drops every further SYN, so that a connect to it neither
// succeeds nor fails until the client gives up.
//
// Uses the platform layer and test_os.h only. Thread safety: none needed; the
// address may be connected to from any thread.
#ifndef ZEFFRAM_TESTS_SUPPORT_UNANSWERED_ADDRESS_H_
#define ZEFFRAM_TESTS_SUPPORT_UNANSWERED_ADDRESS_H_

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace zf {
namespace test {

class UnansweredAddress {
  public:
    UnansweredAddress();
    ~UnansweredAddress();
    UnansweredAddress(const UnansweredAddress&) = delete;
    UnansweredAddress& operator=(const UnansweredAddress&) = delete;

    // False when the queue could not be filled (every connect was answered).
    bool Ready() const { return m_ready; }
    std::uint16_t Port() const { return m_port; }
    static const char* Host() { return "127.0.0.1"; }

  private:
    plat::Socket m_listener = plat::kInvalidSocket;
    std::vector<plat::Socket> m_fillers;
    std::uint16_t m_port = 0;
    bool m_ready = false;
};

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_UNANSWERED_ADDRESS_H_
