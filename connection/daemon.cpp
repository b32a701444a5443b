// The daemon thread of an open connection, and Flush, which shares its send
// logic: both take bytes out of the send queue and write them to the socket,
// excluding each other.
#include <algorithm>
#include <cstring>
#include <vector>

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

// Sends the bytes of two blocks, the first one's first, as Send does: send
// calls, each going on where the previous one stopped (one send of both
// blocks while the first has bytes left), until every byte is accepted or a
// call fails. Returns the count accepted; *error is 0 or the failing call's
// code.
unsigned int SendSome(plat::Socket s, const unsigned char* first, unsigned int firstBytes,
                      const unsigned char* second, unsigned int secondBytes, int* error) {
    const unsigned int n = firstBytes + secondBytes;
    unsigned int sent = 0;
    *error = 0;
    while (sent < n) {
        int r;
        if (sent >= firstBytes) {
            r = plat::SocketSend(s, second + (sent - firstBytes), static_cast<int>(n - sent));
        } else if (secondBytes == 0) {
            r = plat::SocketSend(s, first + sent, static_cast<int>(n - sent));
        } else {
            r = plat::SocketSendTwo(s, first + sent, static_cast<int>(firstBytes - sent), second,
                                    static_cast<int>(secondBytes));
        }
        if (r < 0) {
            *error = plat::LastSocketError();
            break;
        }
        sent += static_cast<unsigned int>(r);
    }
    return sent;
}

unsigned int SendSome(plat::Socket s, const unsigned char* bytes, unsigned int n, int* error) {
    return SendSome(s, bytes, n, nullptr, 0, error);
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

}  // namespace

void CNetConnection::Shared::DropPartialFrame(unsigned char* scratch) {
    zf::QueueHold hold(sendQueue);
    for (;;) {
        const std::uint64_t rest = redactor.Frames().BytesToFrameEnd();
        const unsigned int queued = sendQueue.BytesCanRead();
        if (rest == 0 || queued == 0) break;
        const unsigned int take = static_cast<unsigned int>(
            std::min<std::uint64_t>({rest, queued, zf::frames::kSendChunkSize}));
        sendQueue.ReadRaw(scratch, take);
        redactor.Process(scratch, scratch, take);
    }
}

bool CNetConnection::Shared::EnterIdle(plat::Socket s) {
    // Release: an appender that takes the flag sees this thread's state
    // (the signal) as it was when the flag went up.
    daemonIdle.store(true, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // A close takes the socket before it sets the signal: either this look
    // sees it taken, or the wait sees the signal.
    return (sendQueue.BytesCanRead() == 0 || finishing.load()) && socket.load() == s;
}

void CNetConnection::Shared::LeaveIdle(bool signalled) {
    // An appender that took the flag sets the signal, perhaps only after the
    // wait has ended for another reason: the next wait then returns at once
    // and resets it, one pass early, which is harmless. The pass that follows
    // a reset looks at the socket field again, so a close is never missed.
    daemonIdle.store(false);
    if (signalled) plat::SignalReset(wake);
}

int CNetConnection::Shared::IdleWait(plat::Socket s, bool* found, int timeoutMs) {
    bool readable = false;
    if (found == nullptr) found = &readable;
    *found = false;
    if (wake == nullptr) {
        // Without a wake-up (it could not be made) appends and closes are
        // found by the bounded wait's end.
        const int bound = timeoutMs < 0 ? kWaitBoundMs : std::min(timeoutMs, kWaitBoundMs);
        return plat::WaitSocket(s, found, nullptr, bound) < 0 ? -1 : 0;
    }
    bool signalled = false;
    int r = 0;
    if (EnterIdle(s)) r = plat::WaitSocketOrSignal(s, wake, found, &signalled, timeoutMs);
    LeaveIdle(signalled);
    return r < 0 ? -1 : 0;
}

void CNetConnection::Shared::NotifyDrained() {
    if (drainWaiters.load() == 0) return;
    zf::plat::ScopedLock held(lifecycle);
    ++drainEvents;
    lifecycleChanged.SignalAll();
}

// One daemon thread's run on one socket. All its state is here; its steps
// never block beyond the socket calls (non-blocking) and the callbacks, and
// the waits between them are the driver's (Run): a pass is Check, then the
// readiness wait that Prepare asks for, then Pass; a pass that finds nothing
// to do asks for the idle wait (kIdle), bounded as BeforeIdle says, after
// which AfterIdle runs. End closes the socket.
class CNetConnection::Shared::DaemonRun {
  public:
    // The throughput pacing's reads take up to about this many bytes at once
    // (less the rest of a frame that the last read cut off).
    static const int kReadAheadBytes = 131072;

    // What a step leaves the run to do: go on, wait until there is something
    // to do (then go on), stop (closed by the application, or the last
    // Connect refused by a listener), or end as broken (reset).
    enum Next { kGoOn, kIdle, kStop, kBroken };
    // What the socket is ready for, as a pass is told it.
    struct Ready {
        bool readable = false;
        bool writable = false;
    };

    // The staging buffers are the caller's (on the daemon thread's stack);
    // throughput: the run's steps are the throughput pacing's.
    DaemonRun(CNetConnection* conn, plat::Socket socket, bool throughput,
              unsigned char (&chunk)[zf::frames::kSendChunkSize],
              unsigned char (&payload)[zf::frames::kReceiveBufferSize],
              unsigned char (&readAhead)[kReadAheadBytes])
        : m_conn(conn),
          m_sh(*conn->m_shared),
          m_socket(socket),
          m_throughput(throughput),
          m_chunk(chunk),
          m_payload(payload),
          m_readAheadBuffer(readAhead),
          m_receiver(payload),
          m_source(m_socket, conn->m_lastError, m_sh.statistics.bytesReceived),
          m_stream(readAhead, sizeof readAhead) {}

    // The driver of one daemon thread.
    void Run() {
        Start();
        Next next = Check(kGoOn);
        while (next == kGoOn || next == kIdle) {
            if (next == kIdle) {
                const int bound = BeforeIdle();
                bool readable = false;
                next =
                    m_sh.IdleWait(m_socket, &readable, bound) < 0 ? kBroken : AfterIdle(readable);
            } else {
                Ready ready;
                const int bound = Prepare(&ready);
                bool readable = false;
                if (bound >= 0 &&
                    plat::WaitSocket(m_socket, &readable, &ready.writable, bound) < 0) {
                    next = kBroken;
                    break;
                }
                ready.readable = ready.readable || readable;
                next = Pass(ready);
                if (next == kGoOn && !m_throughput) plat::SleepMs(1);
            }
            next = Check(next);
        }
        End(next == kBroken);
    }

    // The start of the run: the socket's mode and options.
    void Start() {
        zf::tl_daemonSocketField = &m_sh.socket;
        zf::tl_daemonSocket = m_socket;
        plat::SocketSetNonBlocking(m_socket, true);
        // A request that follows another one before the server has
        // acknowledged it goes out in the next pass, not after the server's
        // delayed acknowledgement (up to 200 ms on Windows). A refusal
        // changes only that.
        plat::SocketSetNoDelay(m_socket, true);
    }

    // Before every pass: the run stops once the connection has closed, and
    // a delivering close has the sending side shut down here, behind the
    // last send step (and any Flush).
    Next Check(Next next) {
        if (next != kGoOn && next != kIdle) return next;
        if (Ended()) return kStop;
        if (m_sh.finishing.load() && !m_sendingShut) {
            zf::plat::ScopedLock step(m_sh.sendStep);
            plat::SocketShutdownSend(m_socket);
            m_sendingShut = true;
        }
        return next;
    }

    // The readiness wait the next pass needs: its bound in milliseconds, or
    // -1 for none; *known is what is known without it. The default pacing
    // always waits (the wait normally returns at once: the socket is
    // writable); the throughput pacing counts whole frames left in the read
    // buffer, a last read that filled the buffer's room (there may be more;
    // a shorter one took all there was, and the socket's readiness tells of
    // the next bytes) or an idle wait that ended on the socket as readable,
    // and waits only when it has something to send.
    int Prepare(Ready* known) {
        if (!m_throughput) return kWaitBoundMs;
        known->readable = m_framesLeft || m_readFilled || m_wokenReadable;
        m_wokenReadable = false;
        if (!ToSend()) return -1;
        return known->readable ? 0 : kWaitBoundMs;
    }

    // One pass over the socket's readiness; kIdle when there is nothing to
    // read and nothing queued.
    Next Pass(Ready ready) {
        m_tick = plat::TickCount();
        m_sendBlocked = false;
        if (!ready.readable && !ToSend()) {
            if (!m_idle) m_idleSince = m_tick;
            m_idle = true;
            return kIdle;
        }
        m_idle = false;
        Next next = kGoOn;
        if (m_throughput) {
            // As much sending as the socket takes of what was queued when the
            // pass began, then every frame the read bytes hold. Frames queued
            // meanwhile wait for the next pass: a writer that keeps the queue
            // from running empty must not keep the server's frames unread.
            bool blocked = false;
            unsigned int budget = m_sh.sendQueue.BytesCanRead();
            while (next == kGoOn && ready.writable && !blocked && budget > 0 && ToSend() &&
                   !Ended()) {
                next = ThroughputSendStep(&blocked, &budget);
            }
            m_sendBlocked = blocked;
            if (ready.writable) m_sh.NotifyDrained();
            if (next == kGoOn && ready.readable) next = ReceiveAll();
        } else {
            if (ready.writable && ToSend()) {
                next = SendStep();
                m_sh.NotifyDrained();
            }
            if (next == kGoOn && ready.readable) next = ReceiveStep();
        }
        if (next != kGoOn) return next;
        return Ended() ? kStop : kGoOn;
    }

    // The pages that traffic has touched go back once the connection has
    // had nothing to do for giveBackAfterIdleMs: the drained queue's and the
    // staging buffers' (the receive buffers' only between frames). Until
    // then the idle wait is bounded (the result, in milliseconds; -1: none)
    // so that the pass after it gives them back.
    int BeforeIdle() {
        if (!m_buffersUsed) return -1;
        const std::uint32_t idleFor = m_tick - m_idleSince;
        const std::uint32_t giveBackAfter = m_sh.giveBackAfterIdleMs.load();
        if (idleFor < giveBackAfter) return static_cast<int>(giveBackAfter - idleFor);
        m_sh.sendQueue.DiscardDrainedPages();
        plat::PagesDiscard(m_chunk, sizeof m_chunk);
        if (m_receiver.BetweenFrames()) plat::PagesDiscard(m_payload, sizeof m_payload);
        if (m_throughput && m_stream.Buffered() == 0) {
            plat::PagesDiscard(m_readAheadBuffer, sizeof m_readAheadBuffer);
        }
        m_buffersUsed = false;
        return -1;
    }

    // Whether the last pass's sending (the throughput pacing's) stopped at a
    // socket that took less than it was given.
    bool SendBlocked() const { return m_sendBlocked; }

    // After the idle wait; readable: it ended on the socket.
    Next AfterIdle(bool readable) {
        m_wokenReadable = readable;
        return Ended() ? kStop : kGoOn;
    }

    // The step that reads the socket in the default pacing: at most one frame.
    Next ReceiveStep() {
        m_buffersUsed = true;
        const zf::FrameReceiver::Result r = m_receiver.Step(m_source);
        if (m_receiver.HeaderCompleted()) {
            zf::WriteDebugLine(zf::DebugLineKind::kReceive, m_receiver.Command(), m_tick);
        }
        return Received(r);
    }

    // The throughput pacing's: every whole frame already read, then one read
    // of what the socket holds and every whole frame that brought in, each
    // handed on where it lies in the read buffer, until the pass has
    // completed its share. Receive lines that nobody would receive (asked
    // once) only add their ticks to the total, all at once at the end.
    Next ReceiveAll() {
        m_buffersUsed = true;
        m_framesLeft = false;
        const bool lines = zf::DebugLineWanted(m_tick);
        std::uint32_t skipped = 0;
        const Next next = ReceiveFrames(lines, &skipped);
        if (skipped > 0) zf::SkipDebugLines(m_tick, skipped);
        return next;
    }

    Next ReceiveFrames(bool lines, std::uint32_t* skipped) {
        bool read = false;
        for (unsigned int frames = 0;;) {
            if (frames == kThroughputFramesPerPass) {
                m_framesLeft = true;
                return kGoOn;
            }
            const zf::FrameStream::Result r = m_stream.Next();
            if (m_stream.HeaderCompleted()) {
                if (lines) {
                    zf::WriteDebugLine(zf::DebugLineKind::kReceive, m_stream.Command(), m_tick);
                } else {
                    ++*skipped;
                }
            }
            if (r == zf::FrameStream::Result::kProtocolError) {
                return Received(zf::FrameReceiver::Result::kProtocolError);
            }
            if (r == zf::FrameStream::Result::kFrame) {
                const Next next =
                    Delivered(m_stream.Command(), m_stream.Length(), m_stream.Payload());
                if (next != kGoOn) return next;
                if (Ended()) return kStop;
                ++frames;
                continue;
            }
            if (read) return kGoOn;
            read = true;
            const int got = m_stream.Fill(m_source);
            m_readFilled = m_stream.Filled();
            if (got == 0) return Received(zf::FrameReceiver::Result::kPeerClosed);
            if (got < 0) {
                return plat::Tolerated(m_source.Error())
                           ? kGoOn
                           : Received(zf::FrameReceiver::Result::kReadFailed);
            }
        }
    }

    // The default pacing's send step: one chunk of the queue.
    Next SendStep() {
        zf::plat::ScopedLock step(m_sh.sendStep);
        if (m_sh.finishing.load()) return kGoOn;  // shut down since ToSend said yes
        CRingBuffer& queue = m_sh.sendQueue;
        unsigned int n;
        unsigned int sent;
        int error = 0;
        bool keptBack;
        {
            // The queue lock is held from taking the chunk out to giving its
            // unsent bytes back, so no writer can reuse their room meanwhile.
            zf::QueueHold hold(queue);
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
                           n >= 4 ? zf::frames::GetU16(m_chunk + zf::frames::kCommandOffset) : 0,
                           m_tick);
        // The redactor follows everything that left the queue for good: the
        // sent bytes and, unless the rest went back, the dropped rest; only
        // the sent bytes are logged. The chunk is not needed any more, so it
        // is redacted in place.
        m_sh.FollowSent(m_chunk, sent, keptBack ? 0 : n - sent);
        if (sent > 0) zf::TrafficLogWrite(m_chunk, sent);
        return error != 0 && !plat::Tolerated(error) ? kBroken : kGoOn;
    }

    // The throughput pacing's send step: the queue goes to the socket
    // straight from its storage, both pieces of it (before and after the end
    // of the storage) in one send, without the queue's lock: writers never
    // reuse the room of bytes still queued, and Flush and ClearSendQueue wait
    // for sendStep. Only what the socket took then leaves the queue, without
    // a copy; the rest stays at its head. While a traffic log is open a send
    // takes at most a chunk, which is copied into m_chunk, redacted there and
    // logged in one write. A step takes at most *budget bytes and takes what
    // it sent off it. *blocked: the socket took less.
    Next ThroughputSendStep(bool* blocked, unsigned int* budget) {
        zf::plat::ScopedLock step(m_sh.sendStep);
        *blocked = true;
        if (m_sh.finishing.load()) return kGoOn;
        CRingBuffer& queue = m_sh.sendQueue;
        const bool logging = zf::TrafficLogIsOpen();
        const unsigned char* span[2];
        unsigned int length[2];
        const unsigned int queued = queue.ReadableSpans(&span[0], &length[0], &span[1], &length[1]);
        m_sh.statistics.NoteQueued(queued);
        const unsigned int most =
            logging ? std::min<unsigned int>(*budget, zf::frames::kSendChunkSize) : *budget;
        length[0] = std::min(length[0], most);
        length[1] = std::min(length[1], most - length[0]);
        const unsigned int n = length[0] + length[1];
        const auto at = [&](unsigned int i) {
            return i < length[0] ? span[0][i] : span[1][i - length[0]];
        };
        const std::uint16_t command =
            n >= 4 ? static_cast<std::uint16_t>(at(zf::frames::kCommandOffset) |
                                                at(zf::frames::kCommandOffset + 1) << 8)
                   : 0;
        int error = 0;
        const unsigned int sent =
            SendSome(m_socket, span[0], length[0], span[1], length[1], &error);
        if (error != 0) m_conn->m_lastError = error;
        m_buffersUsed = true;
        zf::WriteDebugLine(zf::DebugLineKind::kSend, command, m_tick);
        const unsigned int sentFirst = std::min(sent, length[0]);
        if (logging) {
            std::memcpy(m_chunk, span[0], sentFirst);
            std::memcpy(m_chunk + sentFirst, span[1], sent - sentFirst);
            m_sh.FollowSent(m_chunk, sent, 0);
            if (sent > 0) zf::TrafficLogWrite(m_chunk, sent);
        } else {
            m_sh.FollowUnlogged(span[0], sentFirst);
            m_sh.FollowUnlogged(span[1], sent - sentFirst);
        }
        queue.CommitRead(sent);
        *budget -= sent;
        *blocked = sent < n;
        return error != 0 && !plat::Tolerated(error) ? kBroken : kGoOn;
    }

    // Reports a broken connection that is still wanted, closes the
    // connection if nobody has yet, and then the socket: this run is its
    // only closer.
    void End(bool broken) {
        // A delivering close holds no Connect: a count above 0 is that of
        // the next connection's opening.
        const bool delivering = m_sh.finishing.load();
        if (broken && !delivering && m_sh.connectCount.load() > 0) {
            m_sh.resetReason = m_reason;
            m_sh.statistics.lastResetReason.store(m_reason, std::memory_order_relaxed);
            m_sh.statistics.resets.fetch_add(1, std::memory_order_relaxed);
            CNetConnection* conn = m_conn;
            conn->m_listeners->Walk([conn](IClientListener* listener) { listener->OnReset(conn); });
        }
        {
            zf::plat::ScopedLock held(m_sh.lifecycle);
            if (m_sh.socket.load() == m_socket && delivering) m_sh.TakeSocket();
            if (m_sh.socket.load() == m_socket) m_sh.CloseStep();
        }
        m_sh.CloseTaken(m_socket, m_conn->m_lastError);
        {
            zf::plat::ScopedLock step(m_sh.sendStep);
            m_sh.DropPartialFrame(m_chunk);
        }
        m_sh.NotifyDrained();
    }

  private:
    // The connection has closed (its socket taken), apart from a delivering
    // close, which holds no Connect while it lets the server finish.
    bool Ended() const {
        if (m_sh.socket.load() != m_socket) return true;
        return m_sh.connectCount.load() <= 0 && !m_sh.finishing.load();
    }

    // Whether the queue holds bytes to send: none once a delivering close
    // has begun.
    bool ToSend() { return m_sh.sendQueue.BytesCanRead() > 0 && !m_sh.finishing.load(); }

    // What a receiver step's result leaves the run to do.
    Next Received(zf::FrameReceiver::Result r) {
        switch (r) {
            case zf::FrameReceiver::Result::kPending:
                return kGoOn;
            case zf::FrameReceiver::Result::kFrame:
                return Delivered(m_receiver.Command(), m_receiver.Length(), m_receiver.Payload());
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

    // Counts a received frame and hands it to every listener; a listener
    // that refuses it takes back one Connect, and the last one stops the run.
    Next Delivered(std::uint16_t command, std::uint32_t length, unsigned char* payload) {
        m_sh.statistics.CountFrameReceived();
        m_sh.statistics.lastFrameAt.store(m_tick, std::memory_order_relaxed);
        bool refused = false;
        m_conn->m_listeners->Walk([&](IClientListener* listener) {
            if (!listener->OnCommand(m_conn, zf::frames::kVersionV100, command, length, payload)) {
                refused = true;
            }
        });
        if (!refused) return kGoOn;
        m_sh.statistics.framesRefused.fetch_add(1, std::memory_order_relaxed);
        return Refused();
    }

    // A refusal releases one Connect of this run's connection, in one step
    // with the count's other changes: nothing once the connection has
    // closed (the count stays at 0) or during a delivering close, which
    // holds none (a count above 0 is the next connection's).
    // Releasing the last one closes the connection here.
    Next Refused() {
        zf::plat::ScopedLock held(m_sh.lifecycle);
        if (m_sh.socket.load() != m_socket) return kStop;
        const int count = m_sh.connectCount.load();
        if (count <= 0 || m_sh.finishing.load()) return kGoOn;
        if (count > 1) {
            m_sh.connectCount.fetch_sub(1);
            return kGoOn;
        }
        m_sh.CloseStep();
        return kStop;
    }

    CNetConnection* m_conn;
    Shared& m_sh;
    const plat::Socket m_socket;
    const bool m_throughput;
    unsigned char (&m_chunk)[zf::frames::kSendChunkSize];
    unsigned char (&m_payload)[zf::frames::kReceiveBufferSize];
    unsigned char (&m_readAheadBuffer)[kReadAheadBytes];
    zf::FrameReceiver m_receiver;
    SocketSource m_source;
    zf::FrameStream m_stream;
    // The pass's one reading of the clock (plat::TickCount): the debug
    // lines' tick, the statistics' time of the last frame, the idle time.
    std::uint32_t m_tick = 0;
    // Since when (m_tick) the passes have found nothing to do, while m_idle.
    std::uint32_t m_idleSince = 0;
    bool m_idle = false;
    // The throughput pacing: the last idle wait ended on the socket; the
    // last read filled the room it had (the socket may hold more); the last
    // pass left whole frames in the read buffer (it stopped at its share);
    // the last pass's sending stopped at a socket that took less.
    bool m_wokenReadable = false;
    bool m_readFilled = false;
    bool m_sendBlocked = false;
    bool m_framesLeft = false;
    // Whether the queue's storage and the staging buffers have carried bytes
    // since their pages were last given back.
    bool m_buffersUsed = false;
    // The delivering close's shutdown of the sending side is done.
    bool m_sendingShut = false;
    ResetReason m_reason = kResetSocketError;
};

unsigned long ZEFFRAM_THREADPROC CNetConnection::DaemonProc(void* parameter) {
    CNetConnection* conn = static_cast<CNetConnection*>(parameter);
    Shared& sh = *conn->m_shared;
    zf::tl_daemonOf = &sh;
    plat::Socket s;
    {
        zf::plat::ScopedLock held(sh.lifecycle);
        s = sh.daemonSocket;
    }
    {
        // Staging buffers on the thread's own (1 MiB) stack.
        unsigned char chunk[zf::frames::kSendChunkSize];
        unsigned char payload[zf::frames::kReceiveBufferSize];
        // Touched only by the throughput pacing.
        unsigned char readAhead[Shared::DaemonRun::kReadAheadBytes];
        Shared::DaemonRun(conn, s, sh.pacing.load() == kPacingThroughput, chunk, payload, readAhead)
            .Run();
    }
    zf::tl_daemonOf = nullptr;
    zf::tl_daemonSocketField = nullptr;
    zf::tl_daemonSocket = plat::kInvalidSocket;
    // The run's end, its last touch of the connection: whoever waits for it
    // may release the thread's handle (and then the connection) from here on.
    zf::plat::ScopedLock held(sh.lifecycle);
    sh.daemonRunning = false;
    sh.daemonSocket = plat::kInvalidSocket;
    sh.lifecycleChanged.SignalAll();
    return 0;
}

void CNetConnection::Flush() {
    Shared& sh = *m_shared;
    zf::plat::ScopedLock step(sh.sendStep);
    const Shared::SocketUse use(sh);
    const plat::Socket s = use.Get();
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
    CountSent(bytes, bytes, sent);
    redactor.Process(bytes + sent, bytes + sent, dropped);
}

void CNetConnection::Shared::FollowUnlogged(const unsigned char* bytes, unsigned int sent) {
    CountSent(bytes, nullptr, sent);
}

void CNetConnection::Shared::CountSent(const unsigned char* bytes, unsigned char* redacted,
                                       unsigned int sent) {
    const std::uint64_t ended = redactor.Frames().FramesEnded();
    redactor.Process(bytes, redacted, sent);
    statistics.bytesSent.fetch_add(sent, std::memory_order_relaxed);
    statistics.framesSent.fetch_add(redactor.Frames().FramesEnded() - ended,
                                    std::memory_order_relaxed);
}

// ---- A run in a group -----------------------------------------------------------

// The daemon's run, over the group thread's send chunk and receive and
// read-ahead buffers of the member's own, in one block of pages of the OS
// (resident only once touched): bytes read ahead may wait there from one
// pass to the next. Pacing does not apply in a group: every run takes the
// throughput pacing's steps (one read per readiness into the read-ahead
// buffer, sends straight from the queue's storage), whatever the
// connection's pacing.
struct CNetConnectionGroup::Member::Run {
    typedef CNetConnection::Shared::DaemonRun Daemon;
    static const std::size_t kBlockBytes = zf::frames::kReceiveBufferSize + Daemon::kReadAheadBytes;

    Run(CNetConnection* conn, Thread* thread, plat::Socket s, unsigned char* block)
        : buffers(block),
          daemon(conn, s, true, thread->chunk,
                 *reinterpret_cast<unsigned char (*)[zf::frames::kReceiveBufferSize]>(block),
                 *reinterpret_cast<unsigned char (*)[Daemon::kReadAheadBytes]>(
                     block + zf::frames::kReceiveBufferSize)) {}
    ~Run() { plat::PagesFree(buffers, kBlockBytes); }

    static Outcome Of(Daemon::Next next) {
        return next == Daemon::kStop ? kStop : next == Daemon::kBroken ? kBroken : kGoOn;
    }

    unsigned char* buffers;
    Daemon daemon;
};

CNetConnectionGroup::Member::Member(CNetConnection* conn, Thread* t, plat::Socket s)
    : connection(conn), thread(t), socket(s), releasedAt(plat::TickCount()) {
    void* block = plat::PagesAllocate(Run::kBlockBytes);
    if (block != nullptr) m_run = new Run(conn, t, s, static_cast<unsigned char*>(block));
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
    Enter();
    m_run->daemon.Start();
    const Outcome outcome = Run::Of(m_run->daemon.Check(Run::Daemon::kGoOn));
    Leave();
    return outcome;
}

// The daemon's passes without its waits: the first may send (when the loop
// says the socket can take bytes), and more follow while the run knows of
// bytes to read without a wait (whole frames read ahead, or a read that
// filled its room), up to a share of passes, so that one busy connection
// does not hold up the others of the thread; *more: that is still so, and
// the loop comes back without waiting for the socket.
CNetConnectionGroup::Member::Outcome CNetConnectionGroup::Member::Pass(bool readable, bool writable,
                                                                       bool* waitForRoom,
                                                                       bool* more) {
    const unsigned int kPassesPerTurn = 16;
    CNetConnection::Shared& sh = *connection->m_shared;
    if (idle) {
        sh.LeaveIdle(false);
        idle = false;
    }
    Enter();
    Run::Daemon::Next next = Run::Daemon::kGoOn;
    *more = false;
    bool blocked = wantWrite;  // unchanged unless this turn sends
    {
        Run::Daemon::Ready known;  // bytes read ahead on an earlier turn
        m_run->daemon.Prepare(&known);
        readable = readable || known.readable;
    }
    for (unsigned int passes = 0; passes < kPassesPerTurn; ++passes) {
        Run::Daemon::Ready ready;
        ready.readable = readable;
        ready.writable = writable && passes == 0;
        next = m_run->daemon.Check(m_run->daemon.Pass(ready));
        if (passes == 0 && writable) blocked = m_run->daemon.SendBlocked();
        if (next != Run::Daemon::kGoOn) break;
        Run::Daemon::Ready known;
        m_run->daemon.Prepare(&known);
        *more = known.readable;
        readable = known.readable;
        if (!readable) break;
    }
    // Room is waited for only while bytes wait for it: a queue emptied
    // otherwise (ClearSendQueue, Flush) leaves no writable interest behind.
    *waitForRoom = blocked && sh.sendQueue.BytesCanRead() > 0 && !sh.finishing.load();
    Leave();
    return Run::Of(next);
}

bool CNetConnectionGroup::Member::Busy() {
    CNetConnection::Shared& sh = *connection->m_shared;
    // As the daemon's idle wait: marked idle before the last look at the
    // queue, so that an append either is seen here or wakes the thread.
    if (sh.EnterIdle(socket)) {
        idle = true;
        return false;
    }
    sh.LeaveIdle(false);
    return true;
}

void CNetConnectionGroup::Member::ReleasePages() {
    m_run->daemon.BeforeIdle();
    releasedAt = plat::TickCount();
    releasedTraffic = Traffic();
}

std::uint64_t CNetConnectionGroup::Member::Traffic() const {
    const CNetConnection::Shared& sh = *connection->m_shared;
    return sh.statistics.bytesSent.load(std::memory_order_relaxed) +
           sh.statistics.bytesReceived.load(std::memory_order_relaxed);
}

void CNetConnectionGroup::Member::Finish(bool broken) {
    CNetConnection::Shared& sh = *connection->m_shared;
    if (idle) sh.LeaveIdle(false);
    Enter();
    m_run->daemon.End(broken);
    Leave();
    // The run's end, its last touch of the connection, as a daemon thread's.
    zf::plat::ScopedLock held(sh.lifecycle);
    sh.daemonRunning = false;
    sh.daemonSocket = plat::kInvalidSocket;
    sh.lifecycleChanged.SignalAll();
}
