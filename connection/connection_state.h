// Internal state behind CNetConnection.
//
// Shared: what a connection and all its copies denote together (socket, send
// queue, threads, counters). Reference-counted; the last holder frees it.
// Listeners: the listener registry of one object.
//
// docs/internals.md has the model: who owns what, and the lock order
// (heartbeatLock, then sendStep, then lifecycle, then the send queue's own
// mutex). Clang's thread-safety analysis checks the annotations below.
//
// Socket life, in short: the socket field is taken out exactly once per
// opened socket, under lifecycle, in the same step as the connect count
// reaching 0. The daemon thread that runs on a socket is its only closer:
// whoever else takes it only wakes the daemon, which shuts the socket down,
// waits for the direct calls still using it (SocketUse) and closes it. A
// socket is published only once its daemon has been started; one whose
// daemon could not be started is closed by the Connect that opened it.
#ifndef ZEFFRAM_CONNECTION_CONNECTION_STATE_H_
#define ZEFFRAM_CONNECTION_CONNECTION_STATE_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/platform.h"
#include "protocol/log_redaction.h"
#include "zeffram/connection_group.h"
#include "zeffram/net_connection.h"

namespace zf {

// Holds a ring buffer's own (recursive) mutex from construction to
// destruction: several reads and writes as one step.
class QueueHold {
  public:
    explicit QueueHold(CRingBuffer& queue) : m_queue(queue) { m_queue.Lock(); }
    ~QueueHold() { m_queue.Unlock(); }
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;

  private:
    CRingBuffer& m_queue;
};

}  // namespace zf

struct CNetConnection::Shared {
    Shared();
    ~Shared();

    // Append a frame completed where it was built: its payload of length
    // bytes stands behind room for the header and, for V110, in front of
    // room for the trailer. The whole frame goes in with one WriteRaw, so no
    // byte of it is copied on the way. Results and sequence numbers as
    // SendCommand_V100 and SendCommand_V110 give them (AppendV110 refuses a
    // payload over kV110MaxPayload without using a number).
    // REQUIRES: frame has that room.
    bool AppendV100(std::uint16_t command, unsigned char* frame, std::uint32_t length);
    bool AppendV110(std::uint16_t command, unsigned char* frame, std::uint32_t length);

    // Every append that went in calls it (any thread): wakes the daemon when
    // it is about to sleep or sleeping. A fenced load when it is not; one
    // system call, by one of the appenders, when it is.
    void Appended();
    // Wakes the run after an append found it idle: the daemon's wake-up
    // signal, or the group thread that serves the connection.
    void WakeRun() ZF_EXCLUDES(lifecycle);
    // Hands socket s, just made the daemon run's, to a thread of the group
    // (if it has a running one) to run it for conn, and publishes it.
    bool JoinGroup(CNetConnection* conn, zf::plat::Socket s) ZF_REQUIRES(lifecycle);
    // The daemon's idle wait, on its socket s, once a pass has found nothing
    // to read and nothing queued: returns when s is readable, something has
    // been appended, or the connection is closing (which sets wake). 0, or -1
    // when the wait failed (LastSocketError). *readable (may be null): s was
    // found readable.
    // timeoutMs: the longest wait (-1: no limit); a wait that ends at it
    // returns 0 with nothing found.
    int IdleWait(zf::plat::Socket s, bool* readable = nullptr, int timeoutMs = -1);
    // Its two halves, for a loop that waits on many sockets at once: the
    // first raises daemonIdle and tells whether the wait may begin (nothing
    // queued, s still published); the second, after the wait (or in place
    // of it), lowers the flag and resets wake when the wait saw it set.
    // REQUIRES: wake is not null.
    bool EnterIdle(zf::plat::Socket s);
    void LeaveIdle(bool signalled);
    // The redactor follows bytes that left the send queue for good: the
    // first sent went onto the wire (counted, and redacted in place for the
    // traffic log), the dropped rest behind them did not.
    void FollowSent(unsigned char* bytes, unsigned int sent, unsigned int dropped)
        ZF_REQUIRES(sendStep);
    // The same for sent bytes that go to no traffic log: followed and
    // counted where they lie, not redacted.
    void FollowUnlogged(const unsigned char* bytes, unsigned int sent) ZF_REQUIRES(sendStep);
    // Both: the sent bytes followed (redacted into redacted unless it is
    // null) and counted in the statistics.
    void CountSent(const unsigned char* bytes, unsigned char* redacted, unsigned int sent)
        ZF_REQUIRES(sendStep);
    // A frame whose beginning went out on a socket that is now closed cannot
    // be finished on the next one: the rest is dropped from the queue, so
    // that the next connection starts at a frame boundary.
    void DropPartialFrame(unsigned char* scratch) ZF_REQUIRES(sendStep);

    // Wakes the callers of DisconnectAfterSending waiting for the queue to
    // empty (or the daemon to end): the daemon calls it after each send step
    // and at its end. A load when nobody waits.
    void NotifyDrained() ZF_EXCLUDES(lifecycle);

    // The step in which the connection closes: the count goes to 0, an
    // opening in progress is cancelled, and the socket is taken out of the
    // field (TakeSocket).
    void CloseStep() ZF_REQUIRES(lifecycle);
    // Takes the published socket, if any, out of the field and wakes its
    // daemon, which closes it: a socket is published only while a daemon
    // runs on it. Alone, for the end of a delivering close, which gave its
    // Connect back already (a Connect since then is opening the next
    // connection, which this must not cancel).
    void TakeSocket() ZF_REQUIRES(lifecycle);
    // The closing steps of a socket taken out of the field: blocking mode,
    // shutdown (a failure sets lastError), a wait for the direct calls still
    // using it, closesocket. REQUIRES: s has been taken (no new use begins).
    void CloseTaken(zf::plat::Socket s, std::atomic<int>& lastError) ZF_EXCLUDES(lifecycle);
    // Sets the daemon's wake-up signal.
    void WakeDaemon() ZF_REQUIRES(lifecycle);

    // Whether socket s of daemon run number run is still published. A
    // closing call that outlasts its run tells its connection by both: once
    // the run has closed s, the next Connect may be given the same number.
    bool Publishes(std::uint64_t run, zf::plat::Socket s) ZF_REQUIRES(lifecycle) {
        return daemonRun == run && socket.load() == s;
    }
    // Which daemon run a closing call waits for: the running one's number,
    // or 0 when none runs.
    std::uint64_t RunningDaemon() ZF_REQUIRES(lifecycle) { return daemonRunning ? daemonRun : 0; }
    // Waits up to milliseconds (kWaitForever: no limit) until daemon run
    // number run (0: none) has ended; true when it has. A later run does
    // not count.
    bool WaitDaemonEnded(std::uint64_t run, std::uint32_t milliseconds) ZF_REQUIRES(lifecycle);
    bool DaemonEnded(std::uint64_t run) ZF_REQUIRES(lifecycle) {
        return run == 0 || !daemonRunning || daemonRun != run;
    }
    // Waits as WaitDaemonEnded; once no daemon runs, the handle of the last
    // one is released (joined and closed). A thread still running (a
    // callback that has not returned) keeps its handle, so that the next
    // Connect, or the destructor, waits for it: it is never killed and never
    // outlives the object. False on the daemon thread itself.
    bool ReleaseDaemon(std::uint32_t milliseconds, std::uint64_t run) ZF_EXCLUDES(lifecycle);

    // Ends the heartbeat thread, if one is held, and releases its handle.
    void EndHeartBeat() ZF_REQUIRES(heartbeatLock);

    // The daemon thread's run on one socket (connection/daemon.cpp).
    class DaemonRun;
    // A direct call's use of the published socket (Send, Receive, Peek,
    // EnableNonBlockIO, Flush): while it is held the socket is not closed.
    class SocketUse;

    std::atomic<int> refs{1};

    // ---- Locks, in the order they are taken ----
    // Serialises StartHeartBeat and EndHeartBeat, held while the old
    // heartbeat thread is joined.
    zf::plat::Mutex heartbeatLock ZF_ACQUIRED_BEFORE(sendStep);
    // Flush and the daemon's send step exclude each other; held across a
    // send step, so that bytes leave in queue order.
    zf::plat::Mutex sendStep ZF_ACQUIRED_BEFORE(lifecycle);
    // The life of the connection: the count, the socket field, the daemon
    // thread and its handle, the uses of the socket, the delivering close.
    // Held briefly; never while a thread is joined or a socket call blocks.
    zf::plat::Mutex lifecycle;
    // Signalled under lifecycle when an opening ends, a daemon run ends, the
    // last use of a socket ends, or a send step has gone out.
    zf::plat::CondVar lifecycleChanged;

    // The published socket: kInvalidSocket whenever the connection is closed.
    // Changed only under lifecycle; read anywhere.
    std::atomic<zf::plat::Socket> socket{zf::plat::kInvalidSocket};
    // Changed only under lifecycle (never below 0); read anywhere.
    std::atomic<int> connectCount{0};
    // Raised (under lifecycle) whenever the connection closes: an opening
    // that began before it is cancelled and must not publish its socket.
    std::atomic<std::uint32_t> closes{0};
    // The Connect calls still inside their opening steps; the destructor
    // waits for them.
    int opening ZF_GUARDED_BY(lifecycle) = 0;

    // The daemon thread: whether one runs, on which socket, its run number
    // (counting from 1) and its handle. A run has ended when the thread has
    // left everything of the connection behind; the handle is then released
    // by whoever waits for it next (Disconnect, the next Connect, the
    // destructor).
    bool daemonRunning ZF_GUARDED_BY(lifecycle) = false;
    zf::plat::Socket daemonSocket ZF_GUARDED_BY(lifecycle) = zf::plat::kInvalidSocket;
    std::uint64_t daemonRun ZF_GUARDED_BY(lifecycle) = 0;
    zf::plat::ThreadHandle daemon ZF_GUARDED_BY(lifecycle) = nullptr;
    // Direct calls using the published socket (SocketUse).
    int socketUses ZF_GUARDED_BY(lifecycle) = 0;

    // The daemon's wake-up: set by the first append after the daemon said it
    // is idle, and whenever the connection closes. Made by the first
    // opening, before its daemon starts, and kept until the end. daemonIdle
    // is true from just before the daemon's last look at the queue until it
    // wakes up.
    zf::plat::SignalHandle wake = nullptr;
    std::atomic<bool> daemonIdle{false};

    std::atomic<std::uint32_t> sequence{0};
    // A CNetConnection::ResetReason: cleared by Connect, set by the daemon.
    std::atomic<int> resetReason{0};
    // The delivering close (DisconnectAfterSending): set (under lifecycle,
    // with the count going to 0) once the queue has gone out; the daemon
    // then sends nothing, shuts its sending side down and takes the server's
    // close as the end. Cleared by Connect. drainWaiters counts the callers
    // waiting for the queue to go out; drainEvents counts the send steps
    // they have been told of.
    std::atomic<bool> finishing{false};
    std::atomic<int> drainWaiters{0};
    std::uint64_t drainEvents ZF_GUARDED_BY(lifecycle) = 0;

    // The addresses Connect dials instead of the IPv4 address of
    // CNetConnection when the server (or proxy) is not plain IPv4: an IPv6
    // literal, the first IPv6 address of a name without IPv4, or every
    // address of a name, in racing order, when racing. Empty: the IPv4
    // address. Set by SetServer (without a proxy) on the calling thread.
    std::vector<zf::plat::NetAddress> addresses;
    std::atomic<bool> racing{false};
    // Why the proxy's target is refused before anything is sent (10022,
    // 10047), or 0. Set by SetServer while a proxy is configured.
    std::atomic<int> targetError{0};
    // GetProxyError: why the latest opening's handshake failed, or 0. Set
    // by the opening Connect.
    std::atomic<int> proxyError{0};
    // A CNetConnection::Pacing, read by each daemon run when it starts.
    std::atomic<int> pacing{kPacingDefault};
    // The daemon gives the pages that traffic touched (the drained queue's,
    // its staging buffers') back to the OS once the connection has been idle
    // this long, so that a connection busy now and then does not take the
    // page faults again after every request. Tests shorten it.
    static const std::uint32_t kGiveBackAfterIdleMs = 5000;
    std::atomic<std::uint32_t> giveBackAfterIdleMs{kGiveBackAfterIdleMs};

    // The counters of GetStatistics. Each has one writer at a time (the
    // daemon thread; Flush under sendStep for the sent ones) that adds with
    // relaxed order, and is set back only by ResetStatistics (the frames
    // received by a baseline).
    struct Statistics {
        // The high-water mark goes up to queued.
        void NoteQueued(std::uint32_t queued);

        std::atomic<std::uint64_t> bytesSent{0};
        std::atomic<std::uint64_t> framesSent{0};
        std::atomic<std::uint64_t> bytesReceived{0};
        // Frames received: one more for each frame before its listeners
        // are called, with a plain store (the daemon is the only writer),
        // which costs the frame no locked instruction. ResetStatistics
        // therefore leaves the total alone and moves a baseline up to it.
        void CountFrameReceived() {
            framesReceivedTotal.store(framesReceivedTotal.load(std::memory_order_relaxed) + 1,
                                      std::memory_order_relaxed);
        }
        std::uint64_t FramesReceived() const;
        void ResetFramesReceived();

        std::atomic<std::uint64_t> framesReceivedTotal{0};
        std::atomic<std::uint64_t> framesReceivedBefore{0};  // the baseline
        std::atomic<std::uint64_t> framesRefused{0};
        std::atomic<std::uint64_t> connects{0};
        std::atomic<std::uint64_t> resets{0};
        std::atomic<std::uint32_t> mostQueued{0};
        std::atomic<int> lastResetReason{0};
        // The tick count (plat::TickCount) of the daemon's pass that
        // received the last frame; -1: none.
        std::atomic<std::int64_t> lastFrameAt{-1};
    };
    Statistics statistics;
    CRingBuffer sendQueue;

    // Follows the client-to-server byte stream as it leaves the queue: where
    // its frames end (the frame at the head of the queue, the frames sent),
    // and the credential digests to blank in what goes to the traffic log.
    zf::req::DigestRedactor redactor ZF_GUARDED_BY(sendStep);

    zf::plat::ThreadHandle heartbeat ZF_GUARDED_BY(heartbeatLock) = nullptr;
    zf::plat::EventHandle heartbeatStop = nullptr;  // made by the constructor

    // ---- A group (CNetConnectionGroup) ----
    // The group that the next Connect joins (SetGroup).
    std::shared_ptr<CNetConnectionGroup::Core> group ZF_GUARDED_BY(lifecycle);
    // The group of the last run that joined one, kept alive with its
    // threads, and the thread serving that run: null while the connection
    // runs on a daemon thread of its own (the daemon* fields above describe
    // a group's run too, with daemon null). groupThread changes under
    // lifecycle; it is read without the lock only to be compared.
    std::shared_ptr<CNetConnectionGroup::Core> runGroup ZF_GUARDED_BY(lifecycle);
    std::atomic<CNetConnectionGroup::Thread*> groupThread{nullptr};
    // The heartbeat as a timer of a group thread (heartbeat is then null).
    std::shared_ptr<CNetConnectionGroup::Core> heartbeatGroup ZF_GUARDED_BY(heartbeatLock);
    CNetConnectionGroup::Thread* heartbeatThread ZF_GUARDED_BY(heartbeatLock) = nullptr;
    std::uint64_t heartbeatTimer ZF_GUARDED_BY(heartbeatLock) = 0;
};

class CNetConnection::Shared::SocketUse {
  public:
    explicit SocketUse(Shared& sh) : m_sh(sh) {
        zf::plat::ScopedLock held(sh.lifecycle);
        m_socket = sh.socket.load();
        if (m_socket != zf::plat::kInvalidSocket) ++sh.socketUses;
    }
    ~SocketUse() {
        if (m_socket == zf::plat::kInvalidSocket) return;
        zf::plat::ScopedLock held(m_sh.lifecycle);
        if (--m_sh.socketUses == 0) m_sh.lifecycleChanged.SignalAll();
    }
    SocketUse(const SocketUse&) = delete;
    SocketUse& operator=(const SocketUse&) = delete;

    // The socket in use, or kInvalidSocket when none was open.
    zf::plat::Socket Get() const { return m_socket; }

  private:
    Shared& m_sh;
    zf::plat::Socket m_socket;
};

// The walk reads a copy of the entries (the walker's view) without the lock
// as long as the list's version shows no change since the copy. Before each
// call it publishes the listener it is about to call (calling) and then
// checks the version again; a remover changes the version and then reads
// calling, both sequentially consistent, so that either the walker sees the
// change (and takes the lock to look again) or the remover sees the call and
// waits for it. The walk thus costs one atomic exchange per call while the
// list stays as it is.
struct CNetConnection::Listeners {
    struct Entry {
        std::uint64_t id;  // increasing in registration order
        IClientListener* listener;
    };

    Listeners() = default;
    Listeners(const Listeners& other);

    void Add(IClientListener* listener) ZF_EXCLUDES(lock);
    // Removing or clearing from another thread waits until a callback in
    // progress on a removed listener has returned, so that the caller may
    // delete the listener afterwards. From inside a callback it never waits.
    void Remove(IClientListener* listener) ZF_EXCLUDES(lock);
    void Clear() ZF_EXCLUDES(lock);
    void Replace(const Listeners& other) ZF_EXCLUDES(lock);

    // Calls visit(listener) on every entry in registration order. The lock is
    // not held during a call, so callbacks (and other threads) may change the
    // list during a walk: removed entries are skipped, added ones take part.
    // REQUIRES: one walk at a time (the thread that runs the connection's
    // passes is the only walker).
    template <typename Visit>
    void Walk(Visit visit) ZF_EXCLUDES(lock);

  private:
    // Set in calling while a remover waits for that call to return.
    static const std::uintptr_t kWaitedFor = 1;
    // How long a remover waits before it looks at calling again.
    static const std::uint32_t kLookAgainMs = 1;

    // Waits while a callback runs on a listener that matches (any listener
    // when null), unless this thread is the walker.
    void WaitForCallback(IClientListener* listener) ZF_REQUIRES(lock);
    // After a change of entries: the walker's view is out of date.
    void Changed() ZF_REQUIRES(lock) { version.fetch_add(1); }
    // Publishes the listener the walker is about to call (null: none) and
    // wakes removers that waited for the previous one.
    void Publish(IClientListener* listener) ZF_EXCLUDES(lock);
    // The walk's end: no call runs any more. A plain store, unless a remover
    // has marked the last call; one that marks it just before the store is
    // not woken and sees the end when its wait times out.
    void EndWalk() ZF_EXCLUDES(lock) {
        if ((calling.load(std::memory_order_relaxed) & kWaitedFor) != 0) {
            Publish(nullptr);
        } else {
            calling.store(0, std::memory_order_release);
        }
    }
    // Copies the entries into the walker's view; where the walk goes on
    // after the entry numbered after.
    std::size_t Refresh(std::uint64_t after) ZF_EXCLUDES(lock);

    zf::plat::Mutex lock;
    zf::plat::CondVar callbackDone;
    std::vector<Entry> entries ZF_GUARDED_BY(lock);
    std::uint64_t nextId ZF_GUARDED_BY(lock) = 1;
    // Goes up with every change of entries; changed only under lock.
    std::atomic<std::uint64_t> version{0};
    // The listener being called or about to be (0: none), with kWaitedFor.
    std::atomic<std::uintptr_t> calling{0};
    // The walking thread, while a walk runs (compared only by the thread
    // itself: a callback's own removal never waits).
    std::atomic<std::thread::id> walker{};
    // The walker's own: the entries as of viewVersion (never the version
    // before the first walk).
    std::vector<Entry> view;
    std::uint64_t viewVersion = ~std::uint64_t(0);
};

template <typename Visit>
void CNetConnection::Listeners::Walk(Visit visit) {
    walker.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::uint64_t after = 0;  // the id of the entry called last
    std::size_t next = 0;     // where in view the entry after it stands
    for (;;) {
        if (version.load() != viewVersion) next = Refresh(after);
        if (next == view.size()) break;
        const Entry entry = view[next];
        Publish(entry.listener);
        zf::plat::ShakePoint();
        if (version.load() != viewVersion) {
            // Changed meanwhile: the entry may have gone, and its remover
            // may not have seen the call.
            Publish(nullptr);
            continue;
        }
        after = entry.id;
        ++next;
        visit(entry.listener);
    }
    EndWalk();
    walker.store(std::thread::id(), std::memory_order_relaxed);
}

namespace zf {
// The Shared state whose daemon thread the calling thread is (null on every
// other thread): tells a call made from inside a callback.
extern thread_local const void* tl_daemonOf;
// On a daemon thread, its connection's socket field and the socket the
// thread runs on (null and kInvalidSocket on every other thread).
extern thread_local const std::atomic<plat::Socket>* tl_daemonSocketField;
extern thread_local plat::Socket tl_daemonSocket;

// True on a daemon thread whose connection has been closed since the thread
// began (its socket taken): a callback there must not wait any more for
// what the closing thread might have to bring about.
inline bool DaemonClosing() {
    return tl_daemonSocketField != nullptr && tl_daemonSocketField->load() != tl_daemonSocket;
}
// On a group's I/O thread, that thread (null on every other thread). Behind
// functions: a thread-local of a hidden type is not reached across objects of
// the shared library the same way by every compiler.
const CNetConnectionGroup::Thread* CurrentGroupThread();
void SetCurrentGroupThread(const CNetConnectionGroup::Thread* thread);
// True on the thread that runs the passes of the connection whose Shared is
// shared: its daemon thread, or runThread, the group thread serving it.
inline bool RunsOnThisThread(const void* shared, const CNetConnectionGroup::Thread* runThread) {
    if (tl_daemonOf == shared) return true;
    const CNetConnectionGroup::Thread* here = CurrentGroupThread();
    return here != nullptr && runThread == here;
}
}  // namespace zf

#endif  // ZEFFRAM_CONNECTION_CONNECTION_STATE_H_
