/*
 * Steps are queued as plain data by the builder methods, then played in order by one thread that
 * Start creates. That thread accepts a single client, runs Play, and goes on reading when the
 * whole script has succeeded. Blocking reads and the accept go through WaitReadable first, which
 * is where the stop flag and the time limit take effect. The recording and m_clientClosed are
 * plain fields written by the thread, so they are read only after Finish has waited for it.
 */
#include "support/scripted_proxy.h"

namespace zf {
namespace test {

namespace {

// How long one wait for the client may take: beyond any handshake time limit
// of the client, so that a silent script outlasts it.
const std::uint32_t kPatienceMs = 30000;
// The stop flag is looked at between slices of a wait.
const int kSliceMs = 50;

}  // namespace

ScriptedProxy::ScriptedProxy()
    : m_listener(plat::kInvalidSocket),
      m_client(plat::kInvalidSocket),
      m_port(0),
      m_thread(nullptr),
      m_stop(false),
      m_clientClosed(false),
      m_netStarted(false) {
    int major = 0;
    // Remembered so that the destructor calls NetCleanup only for a startup that succeeded.
    m_netStarted = plat::NetStartup(&major);
}

ScriptedProxy::~ScriptedProxy() {
    // Still set when Finish was not called or timed out. The thread must end before the listener
    // is closed, since Play waits and accepts on it. WaitReadable notices m_stop within about one
    // slice, but a Pause step sleeps to its end first.
    if (m_thread != nullptr) {
        m_stop = true;
        plat::ThreadWait(m_thread, plat::kWaitForever);
        plat::ThreadClose(m_thread);
    }
    if (m_listener != plat::kInvalidSocket) {
        plat::SocketClose(m_listener);
    }
    if (m_netStarted) {
        plat::NetCleanup();
    }
}

ScriptedProxy& ScriptedProxy::Expect(std::size_t count) {
    m_script.push_back(Step{Step::kExpect, count, Bytes(), 0});
    return *this;
}

ScriptedProxy& ScriptedProxy::Reply(const Bytes& bytes) {
    m_script.push_back(Step{Step::kReply, 0, bytes, 0});
    return *this;
}

ScriptedProxy& ScriptedProxy::Pause(std::uint32_t milliseconds) {
    m_script.push_back(Step{Step::kPause, 0, Bytes(), milliseconds});
    return *this;
}

ScriptedProxy& ScriptedProxy::ReplyInPieces(const std::vector<Bytes>& pieces,
                                            std::uint32_t pauseMs) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The pause goes only between pieces: three pieces with pauseMs 20 queue Reply, Pause 20,
        // Reply, Pause 20, Reply. An empty list queues nothing.
        if (i > 0) Pause(pauseMs);
        Reply(pieces[i]);
    }
    return *this;
}

ScriptedProxy& ScriptedProxy::Close() {
    m_script.push_back(Step{Step::kClose, 0, Bytes(), 0});
    return *this;
}

bool ScriptedProxy::Start(bool ipv6) {
    // Port 0 lets the system choose; m_port is filled in before the thread starts, so Port() can
    // be used as soon as Start returns true.
    m_listener =
        ipv6 ? plat::TcpListenLoopbackIPv6(0, &m_port) : plat::TcpListenLoopback(0, &m_port);
    if (m_listener == plat::kInvalidSocket) {
        return false;
    }
    m_thread = plat::ThreadCreate(&ScriptedProxy::ThreadMain, this, 0);
    return m_thread != nullptr;
}

bool ScriptedProxy::Finish() {
    if (m_thread == nullptr) {
        return false;
    }
    // The script's own waits end within kPatienceMs each.
    if (!plat::ThreadWait(m_thread, 4 * kPatienceMs)) {
        // After a timeout m_thread stays set, which leaves stopping and joining the thread to the
        // destructor.
        return false;
    }
    plat::ThreadClose(m_thread);
    m_thread = nullptr;
    return m_clientClosed;
}

unsigned long ZEFFRAM_THREADPROC ScriptedProxy::ThreadMain(void* self) {
    ScriptedProxy* proxy = static_cast<ScriptedProxy*>(self);
    // Play returns true only after the last step. Read(0) has no count to reach, so it ends when
    // the client closes, the stop flag is set or a wait runs out.
    if (proxy->Play()) {
        proxy->Read(0);  // silent until the client closes
    }
    if (proxy->m_client != plat::kInvalidSocket) {
        plat::SocketClose(proxy->m_client);
        proxy->m_client = plat::kInvalidSocket;
    }
    return 0;
}

// Plays the script; false when it ended early (client gone, or a Close step).
bool ScriptedProxy::Play() {
    if (!WaitReadable(m_listener)) {
        return false;
    }
    m_client = plat::SocketAccept(m_listener);
    if (m_client == plat::kInvalidSocket) {
        return false;
    }
    for (const Step& step : m_script) {
        switch (step.kind) {
            case Step::kExpect:
                if (!Read(step.count)) {
                    return false;
                }
                break;
            case Step::kReply: {
                const int length = static_cast<int>(step.bytes.size());
                // A short send counts as failure and ends the script without setting
                // m_clientClosed.
                if (plat::SocketSend(m_client, step.bytes.data(), length) != length) {
                    return false;
                }
                break;
            }
            case Step::kPause:
                plat::SleepMs(step.milliseconds);
                break;
            case Step::kClose:
                plat::SocketShutdownBoth(m_client);
                plat::SocketClose(m_client);
                // Marks the socket as already closed, so that ThreadMain does not close it a
                // second time.
                m_client = plat::kInvalidSocket;
                // A scripted close counts as a closed connection, so Finish returns true for it.
                m_clientClosed = true;
                return false;
        }
    }
    return true;
}

bool ScriptedProxy::WaitReadable(plat::Socket s) {
    const std::uint32_t start = plat::TickCount();
    while (!m_stop && plat::TickCount() - start < kPatienceMs) {
        bool readable = false;
        const int ready = plat::WaitSocket(s, &readable, nullptr, kSliceMs);
        if (ready < 0) {
            return false;
        }
        if (ready == 1 && readable) {
            return true;
        }
    }
    return false;
}

bool ScriptedProxy::Read(std::size_t count) {
    std::size_t got = 0;
    while (count == 0 || got < count) {
        if (!WaitReadable(m_client)) {
            return false;
        }
        std::uint8_t chunk[4096];
        // Never asks for more than the step still lacks, so bytes meant for a later Expect stay in
        // the socket. With count 5000 the first receive asks for 4096 bytes and, if it gets them
        // all, the next asks for 904.
        const std::size_t want = count == 0 ? sizeof chunk : count - got;
        const int n = plat::SocketRecv(m_client, chunk,
                                       static_cast<int>(want < sizeof chunk ? want : sizeof chunk));
        if (n <= 0) {
            // Set here but not when WaitReadable gives up, which lets Finish tell a client that
            // left from one that merely went quiet.
            m_clientClosed = true;  // orderly close or reset: the client is gone
            return false;
        }
        m_received.insert(m_received.end(), chunk, chunk + n);
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace test
}  // namespace zf
