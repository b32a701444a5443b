// ConnectLimit: what one opening of a connection may spend: time, counted
// from the limit's construction, and the patience of the application, which
// cancels the attempt by closing the connection on another thread. Every wait
// of the attempt (the TCP connect, each step of a proxy handshake) runs in
// slices of at most kSliceMs with a check of both in between, so that a
// cancel ends the attempt within one slice.
//
// Thread safety: used by the thread that opens; the cancel counter is raised
// by any thread.
#ifndef ZEFFRAM_CORE_CONNECT_LIMIT_H_
#define ZEFFRAM_CORE_CONNECT_LIMIT_H_

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace zf {

class ConnectLimit {
  public:
    static constexpr std::uint32_t kSliceMs = 50;

    // closes: a counter that another thread raises to cancel the attempt
    // (null: no cancel), whose value was closesSeen when the attempt began:
    // the caller reads it together with taking the attempt on, so that a
    // close coming between the two still cancels. REQUIRES: milliseconds
    // below 2^31.
    ConnectLimit(std::uint32_t milliseconds, const std::atomic<std::uint32_t>* closes,
                 std::uint32_t closesSeen)
        : m_start(plat::TickCount()),
          m_milliseconds(milliseconds),
          m_closes(closes),
          m_closesSeen(closesSeen) {}

    bool Cancelled() const { return m_closes != nullptr && m_closes->load() != m_closesSeen; }
    bool Expired() const { return LeftMs() == 0; }
    bool Over() const { return Cancelled() || Expired(); }
    std::uint32_t LeftMs() const {
        const std::uint32_t elapsed = plat::TickCount() - m_start;
        return elapsed >= m_milliseconds ? 0 : m_milliseconds - elapsed;
    }
    // The length of the next wait: one slice, or what is left when less.
    int SliceMs() const { return static_cast<int>(std::min(LeftMs(), kSliceMs)); }

  private:
    std::uint32_t m_start;
    std::uint32_t m_milliseconds;
    const std::atomic<std::uint32_t>* m_closes;
    std::uint32_t m_closesSeen;
};

}  // namespace zf

#endif  // ZEFFRAM_CORE_CONNECT_LIMIT_H_
