// The daemon thread of an open connection, and Flush, which shares its send
// logic: both take bytes out of the send queue and write them to the socket,
// excluding each other.
#include <algorithm>
#include <cstring>
#include <vector>

#include "buffers/ring_storage.h"
#include "connection/connection_state.h"
#include "connection/group_state.h"
#include "core/debug_line.h"
#include "core/traffic_log.h"
#include "platform/platform.h"
#include "protocol/frame_receiver.h"
#include "protocol/frames.h"

namespace plat = zf::plat;

namespace {

// The readiness wait normally returns at once (the socket is writable); the
// bound only keeps a pass from hanging on a socket that never becomes ready,
// and paces the idle wait of a connection without a wake-up signal.
const int kWaitBoundMs = 100;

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
    SocketSource(plat::Socket s, std::atomic<int>& lastError, std::atomic<std::uint64_t>& bytesRead)
        : m_socket(s), m_lastError(lastError), m_bytesRead(bytesRead) {}
    int Peek(unsigned char* buffer, int n) override {
        return Note(plat::SocketPeek(m_socket, buffer, n));
    }
    int Read(unsigned char* buffer, int n) override {
        const int r = Note(plat::SocketRecv(m_socket, buffer, n));
        if (r > 0) m_bytesRead.fetch_add(static_cast<unsigned int>(r), std::memory_order_relaxed);
        return r;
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
    std::atomic<std::uint64_t>& m_bytesRead;
    int m_error = 0;
};

// The throughput pacing's reader: one recv per Fill takes as much as the
// socket holds (up to the buffer), and the receiver's peeks and reads are
// served from what was taken. With nothing buffered they report what the
// socket last said: would-block, the peer's close (0) or its error.
class ReadAheadSource final : public zf::ByteSource {
  public:
    ReadAheadSource(SocketSource& socket, unsigned char* buffer, int size)
        : m_socket(socket), m_buffer(buffer), m_size(size) {}
    // One recv into the empty buffer; false when nothing is buffered after it.
    bool Fill() {
        if (m_begin < m_end) return true;
        m_begin = m_end = 0;
        const int r = m_socket.Read(m_buffer, m_size);
        m_last = r;
        m_more = r > 0;
        if (r > 0) m_end = r;
        return r > 0;
    }
    int Buffered() const { return m_end - m_begin; }
    // The last recv gave bytes: the socket may hold more.
    bool More() const { return m_more; }
    int Peek(unsigned char* buffer, int n) override { return Serve(buffer, n, false); }
    // Once the buffer is spent, a large rest of a payload is read straight
    // into its place, saving a copy, while the socket still gives bytes.
    int Read(unsigned char* buffer, int n) override {
        if (m_begin == m_end && m_last > 0 && n >= kDirectReadBytes) {
            const int r = m_socket.Read(buffer, n);
            if (r <= 0) m_last = r;
            m_more = r > 0;
            return r;
        }
        return Serve(buffer, n, true);
    }
    int Error() override { return m_last < 0 ? m_socket.Error() : plat::kWsaWouldBlock; }

  private:
    static const int kDirectReadBytes = 8192;

    int Serve(unsigned char* buffer, int n, bool take) {
        if (m_begin == m_end) return m_last <= 0 ? m_last : -1;
        const int k = std::min(n, m_end - m_begin);
        std::memcpy(buffer, m_buffer + m_begin, static_cast<std::size_t>(k));
        if (take) m_begin += k;
        return k;
    }
    SocketSource& m_socket;
    unsigned char* m_buffer;
    int m_size;
    int m_begin = 0;
    int m_end = 0;
    // The last recv's result: bytes, 0 (peer closed) or -1 (Error tells);
    // before the first, as after bytes, an empty buffer would block.
    int m_last = 1;
    bool m_more = false;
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
    plat::MutexHold hold(queue.m_mutex);
    for (;;) {
        const std::uint64_t rest = stream.BytesToFrameEnd();
        const unsigned int queued = queue.BytesCanRead();
        if (rest == 0 || queued == 0) break;
        const unsigned int take = static_cast<unsigned int>(
            std::min<std::uint64_t>({rest, queued, zf::frames::kSendChunkSize}));
        queue.ReadRaw(scratch, take);
        stream.Process(scratch, scratch, take);
    }
}

int CNetConnection::Shared::IdleWait(plat::Socket s, bool* found) {
    bool readable = false;
    if (found == nullptr) found = &readable;
    *found = false;
    if (wake == nullptr) {
        // Without a wake-up (it could not be made) appends are found by the
        // bounded wait's end.
        return plat::WaitSocket(s, found, nullptr, kWaitBoundMs) < 0 ? -1 : 0;
    }
    // Release: an appender that takes the flag sees this thread's state
    // (the signal) as it was when the flag went up.
    daemonIdle.store(true, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool signalled = false;
    int r = 0;
    if ((sendQueue.BytesCanRead() == 0 || finishing.load()) && socket.load() == s) {
        r = plat::WaitSocketOrSignal(s, wake, found, &signalled, -1);
    }
    // An appender that took the flag sets the signal, perhaps only after this
    // wait has ended for another reason: the next wait then returns at once
    // and resets it, one pass early, which is harmless.
    daemonIdle.store(false);
    if (signalled) plat::SignalReset(wake);
    return r < 0 ? -1 : 0;
}

void CNetConnection::Shared::NotifyDrained() {
    if (drainWaiters.load() == 0) return;
    std::lock_guard<std::mutex> guard(drainLock);
    drained.notify_all();
}

void CNetConnection::Shared::DiscardDrainedQueue() {
    CRingBuffer& queue = sendQueue;
    if (queue.m_storage == nullptr || queue.m_size < zf::kPagedStorageBytes) return;
    plat::MutexHold hold(queue.m_mutex);
    if (queue.BytesCanRead() == 0) {
        // The page of the write position stays: the next append goes there.
        const unsigned int w = queue.m_writePos == queue.m_size ? 0 : queue.m_writePos;
        plat::PagesDiscard(queue.m_storage, w);
        plat::PagesDiscard(queue.m_storage + w + 1, queue.m_size - w - 1);
    }
}

// One daemon thread's run on one socket, as its steps: each pass waits for
// the socket (or, with nothing to do, for an append), sends a chunk of the
// queue, and receives what the socket has; the end reports a broken
// connection and closes the socket.
class CNetConnection::Shared::DaemonRun {
  public:
    // The throughput pacing's reads take up to this many bytes at once.
    static const int kReadAheadBytes = 131072;

    // The staging buffers are the caller's (on the daemon thread's stack).
    DaemonRun(CNetConnection* conn, unsigned char (&chunk)[zf::frames::kSendChunkSize],
              unsigned char (&payload)[zf::frames::kReceiveBufferSize],
              unsigned char (&readAhead)[kReadAheadBytes])
        : m_conn(conn),
          m_sh(*conn->m_shared),
          m_socket(m_sh.daemonSocket),
          m_throughput(m_sh.pacing.load() == kPacingThroughput),
          m_chunk(chunk),
          m_payload(payload),
          m_readAheadBuffer(readAhead),
          m_receiver(payload),
          m_source(m_socket, conn->m_lastError, m_sh.statistics.bytesReceived),
          m_readAhead(m_source, readAhead, static_cast<int>(sizeof readAhead)) {}

    void Run() {
        zf::tl_daemonSocketField = &m_sh.socket;
        zf::tl_daemonSocket = m_socket;
        Next next = Begin();
        while (next == kGoOn) next = m_throughput ? ThroughputPass() : Pass();
        End(next == kBroken);
    }

    // What a step leaves the run to do: go on, stop (closed by the
    // application or refused by a listener), or end as broken (reset).
    enum Next { kGoOn, kStop, kBroken };

    // The run's steps for an event loop that serves many connections
    // (connection/group.cpp) in place of Run: Begin once, then a LoopPass
    // whenever the socket is ready or the connection asks for service, and
    // End once either has said kStop or kBroken. All on the loop's thread.
    Next Begin() {
        plat::SocketSetNonBlocking(m_socket, true);
        // A request that follows another one before the server has
        // acknowledged it goes out in the next pass, not after the server's
        // delayed acknowledgement (up to 200 ms on Windows). A refusal
        // changes only that.
        plat::SocketSetNoDelay(m_socket, true);
        return m_sh.connectCount.load() > 0 ? kGoOn : kStop;
    }
    // A pass that never waits: a chunk sent when the socket can take it (the
    // loop says writable whenever it is not waiting for room), then up to
    // kLoopFramesPerPass frames while the socket gives bytes. The loop's
    // readiness wait stands in for the daemon's sleeps.
    Next LoopPass(bool readable, bool writable) {
        if (m_sh.socket.load() != m_socket) return kStop;
        Next next = kGoOn;
        if (writable && ToSend()) {
            next = SendStep();
            m_sh.NotifyDrained();
        }
        for (unsigned int frames = 0; next == kGoOn && readable && frames < kLoopFramesPerPass;
             ++frames) {
            const std::uint64_t before = m_sh.statistics.bytesReceived.load();
            next = ReceiveStep();
            if (next == kGoOn && m_sh.connectCount.load() <= 0) return kStop;
            readable = m_sh.statistics.bytesReceived.load() != before;
        }
        if (next != kGoOn) return next;
        return m_sh.connectCount.load() > 0 ? kGoOn : kStop;
    }
    // Whether the queue holds bytes to send: none once a delivering close
    // has shut the sending side down.
    bool ToSend() { return m_sh.sendQueue.BytesCanRead() > 0 && !m_sh.finishing.load(); }
    // Gives back the pages that traffic has touched since the last time:
    // the drained queue's and the staging buffers' (the receive buffer's
    // only between frames).
    void ReleasePages() {
        if (!m_buffersUsed) return;
        m_sh.DiscardDrainedQueue();
        plat::PagesDiscard(m_chunk, sizeof m_chunk);
        if (m_receiver.BetweenFrames()) plat::PagesDiscard(m_payload, sizeof m_payload);
        if (m_throughput && m_readAhead.Buffered() == 0) {
            plat::PagesDiscard(m_readAheadBuffer, sizeof m_readAheadBuffer);
        }
        m_buffersUsed = false;
    }

  private:
    // Frames one LoopPass completes at most, so that one busy connection
    // does not hold up the others of its loop.
    static const unsigned int kLoopFramesPerPass = 16;

    Next Pass() {
        if (m_sh.socket.load() == plat::kInvalidSocket) return kStop;
        bool readable = false;
        bool writable = false;
        if (plat::WaitSocket(m_socket, &readable, &writable, kWaitBoundMs) < 0) return kBroken;
        // A pass that finds nothing to read and nothing queued waits until
        // there is something, then looks again and goes on with it.
        if (!readable && !ToSend()) return Idle();
        Next next = kGoOn;
        if (writable && ToSend()) {
            next = SendStep();
            m_sh.NotifyDrained();
        }
        if (next == kGoOn && readable) next = ReceiveStep();
        if (next != kGoOn) return next;
        plat::SleepMs(1);
        return m_sh.connectCount.load() > 0 ? kGoOn : kStop;
    }

    // The throughput pacing's pass: the same wait, then as much sending as
    // the socket takes and every frame the read bytes hold, and no sleep.
    // Bytes already read count as readable.
    Next ThroughputPass() {
        if (m_sh.socket.load() == plat::kInvalidSocket) return kStop;
        // Readable as far as known: bytes read ahead, a last read that gave
        // bytes (there may be more), or an idle wait that ended on the socket.
        bool readable = m_readAhead.Buffered() > 0 || m_readAhead.More() || m_wokenReadable;
        m_wokenReadable = false;
        bool writable = false;
        if (ToSend()) {
            bool found = false;
            if (plat::WaitSocket(m_socket, &found, &writable, readable ? 0 : kWaitBoundMs) < 0) {
                return kBroken;
            }
            readable = readable || found;
        } else if (!readable) {
            return Idle();
        }
        Next next = kGoOn;
        bool blocked = false;
        while (next == kGoOn && writable && !blocked && ToSend()) {
            next = ThroughputSendStep(&blocked);
        }
        if (writable) m_sh.NotifyDrained();
        if (next == kGoOn && readable) next = ReceiveAll();
        if (next != kGoOn) return next;
        return m_sh.connectCount.load() > 0 ? kGoOn : kStop;
    }

    // One read of what the socket holds, then frames from it until it runs
    // dry or the pass has completed its share.
    Next ReceiveAll() {
        m_buffersUsed = true;
        m_readAhead.Fill();
        for (unsigned int frames = 0; frames < kThroughputFramesPerPass;) {
            const zf::FrameReceiver::Result r = m_receiver.Step(m_readAhead);
            if (m_receiver.HeaderCompleted()) {
                zf::WriteDebugLine(zf::DebugLineKind::kReceive, m_receiver.Command());
            }
            if (r == zf::FrameReceiver::Result::kPending && m_readAhead.Buffered() == 0) break;
            if (r == zf::FrameReceiver::Result::kPending) continue;
            const Next next = Received(r);
            if (next != kGoOn) return next;
            if (m_sh.connectCount.load() <= 0) return kStop;
            ++frames;
        }
        return kGoOn;
    }

    Next Idle() {
        // The pages that traffic has touched go back while the connection
        // has nothing to do.
        ReleasePages();
        if (m_sh.IdleWait(m_socket, &m_wokenReadable) < 0) return kBroken;
        return m_sh.connectCount.load() <= 0 ? kStop : kGoOn;
    }

    Next SendStep() {
        std::lock_guard<std::mutex> guard(m_sh.sendStep);
        if (m_sh.finishing.load()) return kGoOn;  // shut down since ToSend said yes
        CRingBuffer& queue = m_sh.sendQueue;
        unsigned int n;
        unsigned int sent;
        int error = 0;
        bool keptBack;
        {
            // The queue lock is held from taking the chunk out to giving its
            // unsent bytes back, so no writer can reuse their room meanwhile.
            plat::MutexHold hold(queue.m_mutex);
            const unsigned int queued = queue.BytesCanRead();
            m_sh.statistics.NoteQueued(queued);
            n = std::min<unsigned int>(queued, zf::frames::kSendChunkSize);
            queue.ReadRaw(m_chunk, n);
            m_buffersUsed = true;
            sent = SendSome(m_socket, m_chunk, n, &error);
            // A send that fails because the application is closing the
            // connection (the socket has been taken) keeps its unsent bytes
            // queued for the next connection, as a pushed-back send does.
            keptBack = error != 0 && (plat::Tolerated(error) || m_sh.socket.load() != m_socket);
            if (error != 0) m_conn->m_lastError = error;
            if (keptBack) queue.BackRead(n - sent);
        }

        zf::WriteDebugLine(zf::DebugLineKind::kSend,
                           n >= 4 ? zf::frames::GetU16(m_chunk + zf::frames::kCommandOffset) : 0);
        // The redactor follows everything that left the queue for good: the
        // sent bytes and, unless the rest went back, the dropped rest; only
        // the sent bytes are logged. The chunk is not needed any more, so it
        // is redacted in place.
        m_sh.FollowSent(m_chunk, sent, keptBack ? 0 : n - sent);
        if (sent > 0) zf::TrafficLogWrite(m_chunk, sent);
        return error != 0 && !plat::Tolerated(error) ? kBroken : kGoOn;
    }

    // The throughput pacing's send step: up to a chunk's worth of the queue,
    // as far as it lies in one piece of the storage, goes to the socket
    // straight from there, without the queue's lock: writers never reuse the
    // room of bytes still queued, and Flush and ClearSendQueue wait for
    // sendStep. Only what the socket took then leaves the queue, into the
    // chunk, for the debug line, the redactor and the traffic log; the rest
    // stays at the head of the queue. *blocked: the socket took less.
    Next ThroughputSendStep(bool* blocked) {
        std::lock_guard<std::mutex> guard(m_sh.sendStep);
        *blocked = true;
        if (m_sh.finishing.load()) return kGoOn;
        CRingBuffer& queue = m_sh.sendQueue;
        const unsigned char* head;
        unsigned int n;
        std::uint16_t command = 0;
        {
            plat::MutexHold hold(queue.m_mutex);
            const unsigned int at = queue.m_readPos == queue.m_size ? 0 : queue.m_readPos;
            const unsigned int queued = queue.BytesCanRead();
            m_sh.statistics.NoteQueued(queued);
            n = std::min<unsigned int>({queued, zf::frames::kSendChunkSize, queue.m_size - at});
            head = queue.m_storage + at;
            if (queued >= 4) {
                const unsigned int c =
                    (at + static_cast<unsigned int>(zf::frames::kCommandOffset)) % queue.m_size;
                command = static_cast<std::uint16_t>(queue.m_storage[c] |
                                                     queue.m_storage[(c + 1) % queue.m_size] << 8);
            }
        }
        int error = 0;
        const unsigned int sent = SendSome(m_socket, head, n, &error);
        if (error != 0) m_conn->m_lastError = error;
        queue.ReadRaw(m_chunk, sent);
        m_buffersUsed = true;
        zf::WriteDebugLine(zf::DebugLineKind::kSend, command);
        m_sh.FollowSent(m_chunk, sent, 0);
        if (sent > 0) zf::TrafficLogWrite(m_chunk, sent);
        *blocked = sent < n;
        return error != 0 && !plat::Tolerated(error) ? kBroken : kGoOn;
    }

    Next ReceiveStep() {
        m_buffersUsed = true;
        const zf::FrameReceiver::Result r = m_receiver.Step(m_source);
        if (m_receiver.HeaderCompleted()) {
            zf::WriteDebugLine(zf::DebugLineKind::kReceive, m_receiver.Command());
        }
        return Received(r);
    }

    // What a receiver step's result leaves the run to do.
    Next Received(zf::FrameReceiver::Result r) {
        switch (r) {
            case zf::FrameReceiver::Result::kPending:
                return kGoOn;
            case zf::FrameReceiver::Result::kFrame:
                m_sh.statistics.framesReceived.fetch_add(1, std::memory_order_relaxed);
                m_sh.statistics.lastFrameAt.store(Statistics::NowMs(), std::memory_order_relaxed);
                return Dispatch();
            case zf::FrameReceiver::Result::kPeerClosed:
                // The end that a delivering close waits for.
                if (m_sh.finishing.load()) return kStop;
                m_reason = kResetPeerClosed;
                break;
            case zf::FrameReceiver::Result::kProtocolError:
                m_reason = kResetMalformedFrame;
                break;
            case zf::FrameReceiver::Result::kReadFailed:
                break;
        }
        return kBroken;
    }

    // Hands the received frame to every listener; a listener that refuses
    // it takes back one Connect, and the last one stops the run.
    Next Dispatch() {
        bool refused = false;
        m_conn->m_listeners->Walk([&](IClientListener* listener) {
            if (!listener->OnCommand(m_conn, zf::frames::kVersionV100, m_receiver.Command(),
                                     m_receiver.Length(), m_receiver.Payload())) {
                refused = true;
            }
        });
        if (refused) m_sh.statistics.framesRefused.fetch_add(1, std::memory_order_relaxed);
        return refused && m_sh.connectCount.fetch_sub(1) - 1 <= 0 ? kStop : kGoOn;
    }

  public:
    // Reports a broken connection that is still wanted, then closes the
    // connection if nobody has yet. Whoever else took the socket only shut
    // it down, so this thread, its last user, closes it.
    void End(bool broken) {
        if (broken && m_sh.connectCount.load() > 0) {
            m_sh.resetReason = m_reason;
            m_sh.statistics.lastResetReason.store(m_reason, std::memory_order_relaxed);
            m_sh.statistics.resets.fetch_add(1, std::memory_order_relaxed);
            CNetConnection* conn = m_conn;
            conn->m_listeners->Walk([conn](IClientListener* listener) { listener->OnReset(conn); });
        }
        plat::Socket stillOpen = m_socket;
        {
            std::lock_guard<std::mutex> guard(m_sh.lifecycle);
            if (m_sh.socket.compare_exchange_strong(stillOpen, plat::kInvalidSocket)) {
                // Closing the connection itself, this thread cancels an
                // opening that began while it was ending, as Disconnect does.
                m_sh.connectCount.store(0);
                m_sh.closes.fetch_add(1);
            } else {
                stillOpen = plat::kInvalidSocket;
            }
            m_sh.daemonActive = false;
            m_sh.daemonSocket = plat::kInvalidSocket;
        }
        if (stillOpen != plat::kInvalidSocket) {
            plat::SocketSetNonBlocking(m_socket, false);
            if (plat::SocketShutdownBoth(m_socket) != 0) {
                m_conn->m_lastError = plat::LastSocketError();
            }
        }
        {
            std::lock_guard<std::mutex> guard(m_sh.sendStep);
            plat::SocketClose(m_socket);
            DropPartialFrame(m_sh, m_chunk);
        }
        m_sh.NotifyDrained();
    }

  private:
    CNetConnection* m_conn;
    Shared& m_sh;
    const plat::Socket m_socket;
    const bool m_throughput;
    unsigned char (&m_chunk)[zf::frames::kSendChunkSize];
    unsigned char (&m_payload)[zf::frames::kReceiveBufferSize];
    unsigned char (&m_readAheadBuffer)[kReadAheadBytes];
    zf::FrameReceiver m_receiver;
    SocketSource m_source;
    ReadAheadSource m_readAhead;
    // The throughput pacing's last idle wait ended on the socket.
    bool m_wokenReadable = false;
    // Whether the queue's storage and the staging buffers have carried bytes
    // since their pages were last given back.
    bool m_buffersUsed = false;
    ResetReason m_reason = kResetSocketError;
};

unsigned long ZEFFRAM_THREADPROC CNetConnection::DaemonProc(void* parameter) {
    CNetConnection* conn = static_cast<CNetConnection*>(parameter);
    zf::tl_daemonOf = conn->m_shared;
    {
        // Staging buffers on the thread's own (1 MiB) stack.
        unsigned char chunk[zf::frames::kSendChunkSize];
        unsigned char payload[zf::frames::kReceiveBufferSize];
        // Touched only by the throughput pacing.
        unsigned char readAhead[Shared::DaemonRun::kReadAheadBytes];
        Shared::DaemonRun(conn, chunk, payload, readAhead).Run();
    }
    zf::tl_daemonOf = nullptr;
    zf::tl_daemonSocketField = nullptr;
    zf::tl_daemonSocket = plat::kInvalidSocket;
    return 0;
}

void CNetConnection::Flush() {
    Shared& sh = *m_shared;
    std::lock_guard<std::mutex> guard(sh.sendStep);
    const plat::Socket s = sh.socket.load();
    if (s == plat::kInvalidSocket) return;
    const unsigned int n = sh.sendQueue.BytesCanRead();
    if (n == 0) return;
    sh.statistics.NoteQueued(n);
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
    sh.FollowSent(bytes.data(), sent, n - sent);
}

void CNetConnection::Shared::FollowSent(unsigned char* bytes, unsigned int sent,
                                        unsigned int dropped) {
    const std::uint64_t ended = redactor.FramesEnded();
    redactor.Process(bytes, bytes, sent);
    statistics.bytesSent.fetch_add(sent, std::memory_order_relaxed);
    statistics.framesSent.fetch_add(redactor.FramesEnded() - ended, std::memory_order_relaxed);
    redactor.Process(bytes + sent, bytes + sent, dropped);
}

// ---- A run in a group -----------------------------------------------------------

// The daemon's run, over the group thread's staging buffers and a receive
// buffer of the member's own (pages of the OS, resident only once touched).
struct CNetConnectionGroup::Member::Run {
    static_assert(Thread::kReadAheadBytes == CNetConnection::Shared::DaemonRun::kReadAheadBytes,
                  "a group thread's read-ahead buffer is the daemon's");
    Run(CNetConnection* conn, Thread* thread, unsigned char* buffer)
        : payload(buffer),
          daemon(conn, thread->chunk,
                 *reinterpret_cast<unsigned char (*)[zf::frames::kReceiveBufferSize]>(payload),
                 thread->readAhead) {}
    ~Run() { plat::PagesFree(payload, zf::frames::kReceiveBufferSize); }
    unsigned char* payload;
    CNetConnection::Shared::DaemonRun daemon;
};

CNetConnectionGroup::Member::Member(CNetConnection* conn, Thread* t)
    : connection(conn),
      thread(t),
      socket(conn->m_shared->daemonSocket),
      end(std::make_shared<GroupRunEnd>()),
      releasedAt(plat::TickCount()) {
    end->thread = t;
    void* payload = plat::PagesAllocate(zf::frames::kReceiveBufferSize);
    if (payload != nullptr) m_run = new Run(conn, t, static_cast<unsigned char*>(payload));
}

CNetConnectionGroup::Member::~Member() {
    delete m_run;
}

void CNetConnectionGroup::Member::Enter() {
    zf::tl_daemonOf = connection->m_shared;
    zf::tl_daemonSocketField = &connection->m_shared->socket;
    zf::tl_daemonSocket = socket;
}

void CNetConnectionGroup::Member::Leave() {
    zf::tl_daemonOf = nullptr;
    zf::tl_daemonSocketField = nullptr;
    zf::tl_daemonSocket = plat::kInvalidSocket;
}

CNetConnectionGroup::Member::Outcome CNetConnectionGroup::Member::Begin() {
    return static_cast<Outcome>(m_run->daemon.Begin());
}

CNetConnectionGroup::Member::Outcome CNetConnectionGroup::Member::Pass(bool readable, bool writable,
                                                                       bool* stillToSend) {
    Enter();
    const Outcome outcome = static_cast<Outcome>(m_run->daemon.LoopPass(readable, writable));
    *stillToSend = m_run->daemon.ToSend();
    Leave();
    return outcome;
}

bool CNetConnectionGroup::Member::Busy() {
    CNetConnection::Shared& sh = *connection->m_shared;
    if (m_run->daemon.ToSend()) return true;
    // As the daemon's idle wait: published before the last look at the
    // queue, so that an append either is seen here or wakes the thread.
    sh.daemonIdle.store(true, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!m_run->daemon.ToSend()) return false;
    // Unless an appender has taken the flag (its wake-up is on its way).
    return sh.daemonIdle.exchange(false);
}

void CNetConnectionGroup::Member::ReleasePages() {
    m_run->daemon.ReleasePages();
    releasedAt = plat::TickCount();
}

void CNetConnectionGroup::Member::Finish(bool broken) {
    Enter();
    m_run->daemon.End(broken);
    Leave();
    end->Mark();
}
