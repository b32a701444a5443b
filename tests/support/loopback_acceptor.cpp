/*
 * One thread polls a listening loopback socket and passes each accepted socket to the owner's
 * callback. It starts inside the constructor, so the callback can run before the constructor
 * returns; whatever the callback uses must exist by then.
 */
#include "support/loopback_acceptor.h"

#include <utility>

namespace zf {
namespace test {

LoopbackAcceptor::LoopbackAcceptor(std::function<void(plat::Socket)> onClient)
    : m_onClient(std::move(onClient)) {
    int major = 0;
    plat::NetStartup(&major);
    m_listener = plat::TcpListenLoopback(0, &m_port);
    if (m_listener != plat::kInvalidSocket) m_thread = std::thread([this] { Loop(); });
}

LoopbackAcceptor::~LoopbackAcceptor() {
    Stop();
    plat::NetCleanup();
}

void LoopbackAcceptor::Stop() {
    m_stopping = true;
    // Joined before the listener is closed, since Loop still waits on it.
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != plat::kInvalidSocket) {
        plat::SocketShutdownBoth(m_listener);
        plat::SocketClose(m_listener);
        // Lets the destructor's Stop follow an explicit one without a second close.
        m_listener = plat::kInvalidSocket;
    }
}

// Waits in slices so that Stop is seen within 50 ms.
void LoopbackAcceptor::Loop() {
    while (!m_stopping) {
        bool readable = false;
        const int ready = plat::WaitSocket(m_listener, &readable, nullptr, 50);
        if (m_stopping) return;
        if (ready <= 0 || !readable) continue;
        const plat::Socket s = plat::SocketAccept(m_listener);
        if (s != plat::kInvalidSocket) m_onClient(s);
    }
}

}  // namespace test
}  // namespace zf
