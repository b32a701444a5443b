// Internal state behind CNetConnection.
//
// Shared: what a connection and all its copies denote together (socket, send
// queue, threads, counters). Reference-counted; the last holder frees it.
// Listeners: the listener registry of one object.
//
// Socket life: the socket field is taken out exactly once per opened socket
// (atomic exchange). While a daemon thread runs on a socket, whoever takes it
// only shuts it down and leaves the close to the daemon thread's end, so that
// the daemon never selects, reads or writes a number that has been closed and
// possibly reused.
#ifndef ZEFFRAM_CONNECTION_CONNECTION_STATE_H_
#define ZEFFRAM_CONNECTION_CONNECTION_STATE_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "protocol/log_redaction.h"
#include "zeffram/connection_group.h"
#include "zeffram/net_connection.h"

namespace zf {

// A lock that a bounded wait can give up on (lock, unlock, try_lock_for),
// built on a mutex and a condition variable: the checkers of data races do
// not follow every platform's timed mutex.
class TimedLock {
  public:
    void lock() {
        std::unique_lock<std::mutex> held(m_mutex);
        m_free.wait(held, [this] { return !m_held; });
        m_held = true;
    }
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
        std::unique_lock<std::mutex> held(m_mutex);
        if (!m_free.wait_for(held, wait, [this] { return !m_held; })) return false;
        m_held = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        m_free.notify_one();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_held = false;
};

}  // namespace zf

struct GroupRunEnd;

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
    // Asks the run for a pass: the daemon's wake-up signal, or a wake-up of
    // the group thread that serves the connection.
    void WakeRun();
    // The daemon's idle wait, on its socket s, once a pass has found nothing
    // to read and nothing queued: returns when s is readable, something has
    // been appended, or the connection is closing (which sets wake). 0, or -1
    // when the wait failed (LastSocketError). *readable (may be null): s was
    // found readable.
    int IdleWait(zf::plat::Socket s, bool* readable = nullptr);
    // Gives the pages of the send queue's storage back to the OS when the
    // queue is empty, all but the page where the next append goes. No caller
    // can see the storage of this queue, and its positions stay. Daemon
    // thread.
    void DiscardDrainedQueue();
    // The redactor follows bytes that left the send queue for good: the
    // first sent went onto the wire (counted, and redacted in place for the
    // traffic log), the dropped rest behind them did not.
    // REQUIRES: sendStep held.
    void FollowSent(unsigned char* bytes, unsigned int sent, unsigned int dropped);

    // Wakes the callers of DisconnectAfterSending waiting for the queue to
    // empty (or the daemon to end): the daemon calls it after each send step
    // and at its end. A load when nobody waits.
    void NotifyDrained();

    // The daemon thread's run on one socket (connection/daemon.cpp).
    class DaemonRun;

    std::atomic<int> refs{1};
    std::atomic<zf::plat::Socket> socket{zf::plat::kInvalidSocket};
    std::atomic<int> connectCount{0};
    std::atomic<std::uint32_t> sequence{0};
    // A CNetConnection::ResetReason: cleared by Connect, set by the daemon.
    std::atomic<int> resetReason{0};
    // The delivering close (DisconnectAfterSending): set once the queue has
    // gone out (or the time is up) and the sending side is shut down; the
    // daemon then sends nothing and takes the server's close as the end.
    // Cleared by Connect. drainWaiters counts the callers waiting on drained.
    std::atomic<bool> finishing{false};
    std::atomic<int> drainWaiters{0};
    std::mutex drainLock;
    std::condition_variable drained;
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
    // A CNetConnection::Pacing, read by each daemon run when it starts.
    std::atomic<int> pacing{kPacingDefault};

    // The counters of GetStatistics. Each has one writer at a time (the
    // daemon thread; Flush under sendStep for the sent ones) that adds with
    // relaxed order, and is set back only by ResetStatistics.
    struct Statistics {
        // The steady clock in milliseconds, the clock of lastFrameAt.
        static std::int64_t NowMs();
        // The high-water mark goes up to queued.
        void NoteQueued(std::uint32_t queued);

        std::atomic<std::uint64_t> bytesSent{0};
        std::atomic<std::uint64_t> framesSent{0};
        std::atomic<std::uint64_t> bytesReceived{0};
        std::atomic<std::uint64_t> framesReceived{0};
        std::atomic<std::uint64_t> framesRefused{0};
        std::atomic<std::uint64_t> connects{0};
        std::atomic<std::uint64_t> resets{0};
        std::atomic<std::uint32_t> mostQueued{0};
        std::atomic<int> lastResetReason{0};
        std::atomic<std::int64_t> lastFrameAt{-1};  // NowMs of the last frame; -1: none
    };
    Statistics statistics;
    CRingBuffer sendQueue;

    // Flush and the daemon's send step exclude each other; closing a socket
    // that no daemon uses also takes it, so that Flush never writes to a
    // closed number.
    std::mutex sendStep;

    // Follows the client-to-server byte stream (under sendStep) to blank
    // the credential digests in what goes to the traffic log.
    zf::req::DigestRedactor redactor;

    // Guards daemonActive and daemonSocket: while the daemon runs on
    // daemonSocket, whoever takes the socket leaves its close to the daemon.
    std::mutex lifecycle;
    bool daemonActive = false;
    zf::plat::Socket daemonSocket = zf::plat::kInvalidSocket;

    // Raised (under lifecycle) whenever the application closes the
    // connection: an opening that began before it is cancelled and must not
    // publish its socket. opening counts the Connect calls still inside
    // their opening steps; the destructor waits for them (openingDone).
    std::atomic<std::uint32_t> closes{0};
    int opening = 0;
    std::condition_variable openingDone;

    // Serialises waiting on and releasing the daemon thread handle. The
    // daemon thread itself never takes it. Timed, so that a bounded wait
    // (Disconnect's 500 ms) stays bounded while another thread holds it for
    // a longer wait.
    zf::TimedLock join;
    zf::plat::ThreadHandle daemon = nullptr;
    // The daemon's wake-up: set by the first append after the daemon said it
    // is idle, and whenever the connection closes. daemonIdle is true from
    // just before the daemon's last look at the queue until it wakes up.
    zf::plat::SignalHandle wake = nullptr;
    std::atomic<bool> daemonIdle{false};

    std::mutex heartbeatLock;
    zf::plat::ThreadHandle heartbeat = nullptr;
    zf::plat::EventHandle heartbeatStop = nullptr;

    // The group that the next Connect joins (SetGroup); under lifecycle.
    std::shared_ptr<CNetConnectionGroup::Core> group;
    // The group of the last run that joined one, kept alive with its
    // thread, and that run's end (what Connect, Disconnect and the
    // destructor wait for in place of a daemon thread's). groupThread is
    // null while the connection runs on a daemon thread of its own. Changed
    // under join and lifecycle; groupThread is read without a lock only to
    // be compared, and used under lifecycle.
    std::shared_ptr<CNetConnectionGroup::Core> runGroup;
    std::atomic<CNetConnectionGroup::Thread*> groupThread{nullptr};
    std::shared_ptr<GroupRunEnd> groupRun;
    // The heartbeat as a timer of a group thread (heartbeat is then null);
    // under heartbeatLock.
    std::shared_ptr<CNetConnectionGroup::Core> heartbeatGroup;
    CNetConnectionGroup::Thread* heartbeatThread = nullptr;
    std::uint64_t heartbeatTimer = 0;
};

struct CNetConnection::Listeners {
    struct Entry {
        std::uint64_t id;  // increasing in registration order
        IClientListener* listener;
    };

    Listeners() = default;
    Listeners(const Listeners& other);

    void Add(IClientListener* listener);
    // Removing or clearing from another thread waits until a callback in
    // progress on a removed listener has returned, so that the caller may
    // delete the listener afterwards. From inside a callback it never waits.
    void Remove(IClientListener* listener);
    void Clear();
    void Replace(const Listeners& other);

    // Calls visit(listener) on every entry in registration order. The lock is
    // not held during a call, so callbacks (and other threads) may change the
    // list during a walk: removed entries are skipped, added ones take part.
    template <typename Visit>
    void Walk(Visit visit);

  private:
    // REQUIRES: lock held. Waits while a callback runs on a listener that
    // matches (any listener when null), unless this thread is the caller.
    void WaitForCallback(std::unique_lock<std::mutex>& held, IClientListener* listener);

    std::mutex lock;
    std::condition_variable callbackDone;
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
    IClientListener* inCallback = nullptr;
    std::thread::id caller;
};

template <typename Visit>
void CNetConnection::Listeners::Walk(Visit visit) {
    std::uint64_t after = 0;
    std::unique_lock<std::mutex> held(lock);
    caller = std::this_thread::get_id();
    for (;;) {
        auto it = std::upper_bound(entries.begin(), entries.end(), after,
                                   [](std::uint64_t id, const Entry& e) { return id < e.id; });
        if (it == entries.end()) break;
        after = it->id;
        IClientListener* const listener = it->listener;
        inCallback = listener;
        held.unlock();
        visit(listener);
        held.lock();
        inCallback = nullptr;
        callbackDone.notify_all();
    }
    caller = std::thread::id();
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
// On a group's I/O thread, that thread (null on every other thread).
extern thread_local const CNetConnectionGroup::Thread* tl_groupThread;
// True on the thread that runs the passes of the connection whose Shared is
// shared: its daemon thread, or runThread, the group thread serving it.
inline bool RunsOnThisThread(const void* shared, const CNetConnectionGroup::Thread* runThread) {
    return tl_daemonOf == shared || (tl_groupThread != nullptr && runThread == tl_groupThread);
}
}  // namespace zf

#endif  // ZEFFRAM_CONNECTION_CONNECTION_STATE_H_
