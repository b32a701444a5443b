#include "support/unanswered_address.h"

#include "support/test_os.h"

namespace zf {
namespace test {

namespace {

// A loopback connect is answered within microseconds; one still going on
// after this long has met the full queue.
const int kAnswerMs = 500;
// The queue of a backlog-0 listener holds a connect or two; the bound only
// stops a system that answers everything from looping.
const int kMostFillers = 16;

}  // namespace

UnansweredAddress::UnansweredAddress() {
    m_listener = ListenWithSmallestQueue(&m_port);
    if (m_listener == plat::kInvalidSocket) return;
    const std::uint32_t loopback = plat::ParseIPv4(Host());
    for (int i = 0; i < kMostFillers && !m_ready; ++i) {
        const plat::Socket s = plat::TcpSocket();
        if (s == plat::kInvalidSocket) return;
        m_fillers.push_back(s);
        const int started = plat::SocketConnectStart(s, loopback, m_port);
        m_ready = started == 0 && plat::SocketConnectWait(s, kAnswerMs) == 0;
    }
}

UnansweredAddress::~UnansweredAddress() {
    for (plat::Socket s : m_fillers) plat::SocketClose(s);
    if (m_listener != plat::kInvalidSocket) plat::SocketClose(m_listener);
}

}  // namespace test
}  // namespace zf
