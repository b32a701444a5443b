// ScriptedProxy: a fake proxy on 127.0.0.1 for one client connection. On its
// own thread it accepts the client and plays a script: read a given number of
// bytes, send chosen bytes (a reply may go out in several pieces with pauses
// between them), close. After the last step it stays silent and keeps reading
// until the client closes. Everything the client sent is recorded.
//
// Uses the platform layer only. Thread safety: build the script, Start and
// Finish from one thread; the recording is read after Finish.
#ifndef ZEFFRAM_TESTS_SUPPORT_SCRIPTED_PROXY_H_
#define ZEFFRAM_TESTS_SUPPORT_SCRIPTED_PROXY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "support/bytes.h"

namespace zf {
namespace test {

class ScriptedProxy {
  public:
    ScriptedProxy();
    ~ScriptedProxy();
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    // Script steps, played in the order added. Expect reads exactly `count`
    // bytes; when the client closes first, the script ends there.
    ScriptedProxy& Expect(std::size_t count);
    ScriptedProxy& Reply(const Bytes& bytes);  // one send of all the bytes
    ScriptedProxy& Pause(std::uint32_t milliseconds);
    // One Reply per piece, with a Pause of `pauseMs` between two of them.
    ScriptedProxy& ReplyInPieces(const std::vector<Bytes>& pieces, std::uint32_t pauseMs);
    ScriptedProxy& Close();  // closes the client connection; later steps are skipped

    // Listens on a free loopback port (127.0.0.1, or ::1 when ipv6) and
    // starts playing. False on failure.
    bool Start(bool ipv6 = false);
    std::uint16_t Port() const { return m_port; }

    // Waits until the script has ended and the client has closed (or until
    // the fixture's own generous limit). True when the client did close or
    // the script closed it. Afterwards Received() holds what the client sent.
    bool Finish();
    const Bytes& Received() const { return m_received; }

  private:
    struct Step {
        enum Kind { kExpect, kReply, kPause, kClose } kind;
        std::size_t count;
        Bytes bytes;
        std::uint32_t milliseconds;
    };

    static unsigned long ZEFFRAM_THREADPROC ThreadMain(void* self);
    bool Play();
    bool WaitReadable(plat::Socket s);
    // Reads up to `count` bytes (any number when count is 0, until the peer
    // closes); false when the peer closed or the wait gave up.
    bool Read(std::size_t count);

    std::vector<Step> m_script;
    plat::Socket m_listener;
    plat::Socket m_client;
    std::uint16_t m_port;
    plat::ThreadHandle m_thread;
    std::atomic<bool> m_stop;
    bool m_clientClosed;
    Bytes m_received;
    bool m_netStarted;
};

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_SCRIPTED_PROXY_H_
