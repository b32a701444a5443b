// The daemon thread of an open connection, and Flush, which shares its send
// logic: both take bytes out of the send queue and write them to the socket,
// excluding each other.
#include <algorithm>
#include <vector>

#include "buffers/ring_storage.h"
#include "connection/connection_state.h"
#include "protocol/frame_receiver.h"
#include "protocol/frames.h"
#include "core/debug_line.h"
#include "core/traffic_log.h"
#include "platform/platform.h"

namespace plat = zf::plat;

namespace {

// The readiness wait normally returns at once (the socket is writable); the
// bound only keeps a pass from hanging on a socket that never becomes ready,
// and paces the idle wait of a connection without a wake-up signal.
const int kWaitBoundMs = 100;

bool Tolerated(int error) {
    return error == plat::kWsaWouldBlock || error == plat::kWsaInProgress;
}

// Sends up to n bytes as Send does, keeping count of what the socket
// accepted. Returns that count; *error is 0 or the failing call's code.
unsigned int SendSome(plat::Socket s, const unsigned char* bytes, unsigned int n, int* error) {
    unsigned int sent = 0;
    *error = 0;
    while (sent < n) {
        const int r = plat::SocketSend(s, bytes + sent, static_cast<int>(n - sent));
        if (r < 0) {
            *error = plat::LastSocketError();
            break;
        }
        sent += static_cast<unsigned int>(r);
    }
    return sent;
}

class SocketSource final : public zf::ByteSource {
public:
    SocketSource(plat::Socket s, std::atomic<int>& lastError) : m_socket(s), m_lastError(lastError) {}
    int Peek(unsigned char* buffer, int n) override {
        return Note(plat::SocketPeek(m_socket, buffer, n));
    }
    int Read(unsigned char* buffer, int n) override {
        return Note(plat::SocketRecv(m_socket, buffer, n));
    }
    int Error() override { return m_error; }

private:
    int Note(int r) {
        if (r < 0) {
            m_error = plat::LastSocketError();
            m_lastError = m_error;
        }
        return r;
    }
    plat::Socket m_socket;
    std::atomic<int>& m_lastError;
    int m_error = 0;
};

}  // namespace

// A frame whose beginning went out on a socket that is now closed cannot be
// finished on the next one: the server there would take its rest for a new
// frame. The rest is dropped, so that the next connection starts at a frame
// boundary and every later frame arrives whole.
// REQUIRES: the caller holds sendStep (the redactor follows the queue's head).
void CNetConnection::DropPartialFrame(Shared& sh, unsigned char* scratch) {
    CRingBuffer& queue = sh.sendQueue;
    zf::req::DigestRedactor& stream = sh.redactor;
    plat::MutexLock(queue.m_mutex);
    for (;;) {
        const std::uint64_t rest = stream.BytesToFrameEnd();
        const unsigned int queued = queue.BytesCanRead();
        if (rest == 0 || queued == 0) break;
        const unsigned int take = static_cast<unsigned int>(
            std::min<std::uint64_t>({rest, queued, zf::frames::kSendChunkSize}));
        queue.ReadRaw(scratch, take);
        stream.Process(scratch, scratch, take);
    }
    plat::MutexUnlock(queue.m_mutex);
}

int CNetConnection::Shared::IdleWait(plat::Socket s) {
    bool readable = false;
    if (wake == nullptr) {
        // Without a wake-up (it could not be made) appends are found by the
        // bounded wait's end.
        return plat::WaitSocket(s, &readable, nullptr, kWaitBoundMs) < 0 ? -1 : 0;
    }
    // Release: an appender that takes the flag sees this thread's state
    // (the signal) as it was when the flag went up.
    daemonIdle.store(true, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool signalled = false;
    int r = 0;
    if (sendQueue.BytesCanRead() == 0 && socket.load() == s) {
        r = plat::WaitSocketOrSignal(s, wake, &readable, &signalled, -1);
    }
    // An appender that took the flag sets the signal, perhaps only after this
    // wait has ended for another reason: the next wait then returns at once
    // and resets it, one pass early, which is harmless.
    daemonIdle.store(false);
    if (signalled) plat::SignalReset(wake);
    return r < 0 ? -1 : 0;
}

void CNetConnection::Shared::DiscardDrainedQueue() {
    CRingBuffer& queue = sendQueue;
    if (queue.m_storage == nullptr || queue.m_size < zf::kPagedStorageBytes) return;
    plat::MutexLock(queue.m_mutex);
    if (queue.BytesCanRead() == 0) {
        // The page of the write position stays: the next append goes there.
        const unsigned int w = queue.m_writePos == queue.m_size ? 0 : queue.m_writePos;
        plat::PagesDiscard(queue.m_storage, w);
        plat::PagesDiscard(queue.m_storage + w + 1, queue.m_size - w - 1);
    }
    plat::MutexUnlock(queue.m_mutex);
}

unsigned long ZEFFRAM_THREADPROC CNetConnection::DaemonProc(void* parameter) {
    CNetConnection* conn = static_cast<CNetConnection*>(parameter);
    Shared& sh = *conn->m_shared;
    zf::tl_daemonOf = &sh;
    const plat::Socket s = sh.daemonSocket;

    // Staging buffers on the thread's own (1 MiB) stack.
    unsigned char chunk[zf::frames::kSendChunkSize];
    unsigned char payload[zf::frames::kReceiveBufferSize];
    zf::FrameReceiver receiver(payload);
    SocketSource source(s, conn->m_lastError);
    CRingBuffer& queue = sh.sendQueue;

    plat::SocketSetNonBlocking(s, true);
    // A request that follows another one before the server has acknowledged
    // it goes out in the next pass, not after the server's delayed
    // acknowledgement (up to 200 ms on Windows). A refusal changes only that.
    plat::SocketSetNoDelay(s, true);
    bool broken = false;
    // Whether the queue's storage and the staging buffers have carried bytes
    // since their pages were last given back.
    bool buffersUsed = false;
    ResetReason reason = kResetSocketError;
    bool running = sh.connectCount.load() > 0;
    while (running) {
        if (sh.socket.load() == plat::kInvalidSocket) break;
        bool readable = false;
        bool writable = false;
        if (plat::WaitSocket(s, &readable, &writable, kWaitBoundMs) < 0) {
            broken = true;
            break;
        }
        // A pass that finds nothing to read and nothing queued waits until
        // there is something, then looks again and goes on with it.
        if (!readable && queue.BytesCanRead() == 0) {
            // The pages that traffic has touched go back while the
            // connection has nothing to do: the drained queue's and the
            // staging buffers' (the receive buffer's only between frames).
            if (buffersUsed) {
                sh.DiscardDrainedQueue();
                plat::PagesDiscard(chunk, sizeof chunk);
                if (receiver.BetweenFrames()) plat::PagesDiscard(payload, sizeof payload);
                buffersUsed = false;
            }
            if (sh.IdleWait(s) < 0) {
                broken = true;
                break;
            }
            if (sh.connectCount.load() <= 0) break;
            continue;
        }

        if (writable && queue.BytesCanRead() > 0) {
            std::lock_guard<std::mutex> guard(sh.sendStep);
            // The queue lock is held from taking the chunk out to giving its
            // unsent bytes back, so no writer can reuse their room meanwhile.
            plat::MutexLock(queue.m_mutex);
            const unsigned int n = std::min<unsigned int>(queue.BytesCanRead(),
                                                          zf::frames::kSendChunkSize);
            queue.ReadRaw(chunk, n);
            buffersUsed = true;
            int error = 0;
            const unsigned int sent = SendSome(s, chunk, n, &error);
            // A send that fails because the application is closing the
            // connection (the socket has been taken) keeps its unsent bytes
            // queued for the next connection, as a pushed-back send does.
            const bool keptBack = error != 0 && (Tolerated(error) || sh.socket.load() != s);
            if (error != 0) conn->m_lastError = error;
            if (keptBack) queue.BackRead(n - sent);
            plat::MutexUnlock(queue.m_mutex);

            zf::WriteDebugLine(zf::DebugLineKind::kSend,
                               n >= 4 ? zf::frames::GetU16(chunk + zf::frames::kCommandOffset) : 0);
            // The redactor follows everything that left the queue for good:
            // the sent bytes and, unless the rest went back, the dropped
            // rest; only the sent bytes are logged. The chunk is not needed
            // any more, so it is redacted in place.
            const unsigned int gone = keptBack ? sent : n;
            sh.redactor.Process(chunk, chunk, gone);
            if (sent > 0) zf::TrafficLogWrite(chunk, sent);
            if (error != 0 && !Tolerated(error)) {
                broken = true;
                break;
            }
        }

        if (readable) {
            buffersUsed = true;
            const zf::FrameReceiver::Result r = receiver.Step(source);
            if (receiver.HeaderCompleted()) {
                zf::WriteDebugLine(zf::DebugLineKind::kReceive, receiver.Command());
            }
            if (r == zf::FrameReceiver::Result::kFrame) {
                bool refused = false;
                conn->m_listeners->Walk([&](IClientListener* listener) {
                    if (!listener->OnCommand(conn, zf::frames::kVersionV100, receiver.Command(),
                                             receiver.Length(), receiver.Payload())) {
                        refused = true;
                    }
                });
                if (refused && sh.connectCount.fetch_sub(1) - 1 <= 0) break;
            } else if (r != zf::FrameReceiver::Result::kPending) {
                if (r == zf::FrameReceiver::Result::kPeerClosed) reason = kResetPeerClosed;
                if (r == zf::FrameReceiver::Result::kProtocolError) reason = kResetMalformedFrame;
                broken = true;
                break;
            }
        }

        plat::SleepMs(1);
        running = sh.connectCount.load() > 0;
    }

    if (broken && sh.connectCount.load() > 0) {
        sh.resetReason = reason;
        conn->m_listeners->Walk([conn](IClientListener* listener) { listener->OnReset(conn); });
    }

    // The end: close the connection if nobody has yet. Whoever else took the
    // socket only shut it down, so this thread, its last user, closes it.
    plat::Socket stillOpen = s;
    {
        std::lock_guard<std::mutex> guard(sh.lifecycle);
        if (!sh.socket.compare_exchange_strong(stillOpen, plat::kInvalidSocket)) {
            stillOpen = plat::kInvalidSocket;
        }
        sh.daemonActive = false;
        sh.daemonSocket = plat::kInvalidSocket;
    }
    if (stillOpen != plat::kInvalidSocket) {
        sh.connectCount.store(0);
        plat::SocketSetNonBlocking(s, false);
        if (plat::SocketShutdownBoth(s) != 0) conn->m_lastError = plat::LastSocketError();
    }
    {
        std::lock_guard<std::mutex> guard(sh.sendStep);
        plat::SocketClose(s);
        DropPartialFrame(sh, chunk);
    }
    zf::tl_daemonOf = nullptr;
    return 0;
}

void CNetConnection::Flush() {
    Shared& sh = *m_shared;
    std::lock_guard<std::mutex> guard(sh.sendStep);
    const plat::Socket s = sh.socket.load();
    if (s == plat::kInvalidSocket) return;
    const unsigned int n = sh.sendQueue.BytesCanRead();
    if (n == 0) return;
    std::vector<unsigned char> bytes(n);
    sh.sendQueue.ReadRaw(bytes.data(), n);

    unsigned int sent = 0;
    while (sent < n) {
        int error = 0;
        sent += SendSome(s, bytes.data() + sent, n - sent, &error);
        if (error == 0) break;
        m_lastError = error;
        // A would-block retries with the rest once the socket can take more,
        // unless the connection was closed meanwhile.
        if (error != plat::kWsaWouldBlock || sh.socket.load() != s) break;
        bool writable = false;
        plat::WaitSocket(s, nullptr, &writable, kWaitBoundMs);
    }
    // Flushed bytes are not logged, but the redactor must follow the stream:
    // all n bytes have left the queue, the unsent ones dropped.
    sh.redactor.Process(bytes.data(), bytes.data(), n);
}
