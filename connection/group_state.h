// The internals of CNetConnectionGroup: its I/O threads, the connections
// each serves, their timers.
//
// One I/O thread owns its poller, its members and its timers; other threads
// only hand it work (a join, a wake-up, a timer) under its lock and wake its
// poller. A member is one connection's run on one socket: created by Connect
// (under the connection's lifecycle lock), owned by the thread from its join
// until its end, when the thread closes the socket as the daemon thread
// would and marks the run's end, which Disconnect and the next Connect wait
// for as for a daemon thread's.
//
// Lifetimes: the Core is shared (std::shared_ptr) by the group object and
// every connection set to it, so a connection may outlive the group; its
// threads run from the group's construction to its destruction. A Thread
// lives as long as its Core. A connection's Shared is alive while a member
// runs for it (its Close waits for the member's end, which the member marks
// as a daemon thread does: daemonRunning false), so the thread may use it
// until then; after that it never looks at it again.
//
// Lock order: a connection's lifecycle, then a Thread's lock; the Thread's
// lock is never held while a callback or a timer runs or a connection's lock
// is taken.
#ifndef ZEFFRAM_CONNECTION_GROUP_STATE_H_
#define ZEFFRAM_CONNECTION_GROUP_STATE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "protocol/frames.h"
#include "zeffram/connection_group.h"
#include "zeffram/net_connection.h"

// One connection's run in a group. Made by Connect on the caller's thread,
// then used only by its I/O thread. The steps are the daemon's
// (connection/daemon.cpp defines them beside it).
struct CNetConnectionGroup::Member {
    // The run on socket s (the connection's daemonSocket).
    Member(CNetConnection* connection, Thread* thread, zf::plat::Socket s);
    ~Member();
    // False when the buffers could not be had.
    bool Valid() const { return m_run != nullptr; }

    // What a step leaves the run to do, as the daemon's steps say it: go
    // on, stop (closed, or refused by a listener) or end as broken.
    enum Outcome { kGoOn, kStop, kBroken };

    // On the I/O thread: Begin once, Pass when the socket is ready or the
    // connection asked for service, and Finish once either said kStop or
    // kBroken (after the poller has let go of the socket): it reports a
    // break, closes the socket as the daemon thread does and marks the end.
    // Finish(false) is also the application's close (the group is going).
    // *waitForRoom: the socket took less than was queued, so the loop waits
    // for room (otherwise it takes the socket as writable);
    // *more: bytes to read wait, so the loop serves it again at once.
    Outcome Begin();
    Outcome Pass(bool readable, bool writable, bool* waitForRoom, bool* more);
    void Finish(bool broken);
    // The pages touched since the last time go back (an idle connection).
    void ReleasePages();
    // Bytes sent and received so far.
    std::uint64_t Traffic() const;
    // True when the queue holds bytes; otherwise the connection is marked
    // idle, so that the next append asks for service.
    bool Busy();

    CNetConnection* const connection;
    Thread* const thread;
    const zf::plat::Socket socket;
    bool watching = false;              // the poller watches the socket
    bool wantWrite = false;             // ... for room to send too
    bool idle = false;                  // Busy said no: marked idle (EnterIdle)
    std::uint32_t releasedAt;           // tick of the last ReleasePages
    std::uint64_t releasedTraffic = 0;  // Traffic() then

  private:
    // Sets and clears the thread-locals that tell a callback whose run it is in.
    void Enter();
    static void Leave();

    struct Run;
    Run* m_run = nullptr;
};

struct CNetConnectionGroup::Thread {
    typedef std::uint64_t TimerId;
    // Called on the I/O thread when its timer is due; returns the delay until
    // it is due again, or a negative value to end it.
    typedef long long (*TimerFn)(void* context);

    explicit Thread(Core& owner) : core(owner) {}
    ~Thread();
    bool Start();
    // Ends every member as the application's close would, then the thread.
    void Stop();

    // Hands a member to the thread. False when the thread has stopped.
    bool Join(Member* member);
    // The connection (its Shared) asks for a pass: an append after it went
    // idle, or a close. Any thread.
    void Wake(const void* shared);
    // A timer due after delayMs; 0 when the thread has stopped.
    TimerId AddTimer(std::uint32_t delayMs, TimerFn fn, void* context);
    // Once it returns the timer's function is not running and never runs
    // again (on the I/O thread itself it only makes sure of the latter).
    void CancelTimer(TimerId id);
    bool OnThisThread() const;

    Core& core;
    std::atomic<unsigned int> members{0};
    // The daemon's send chunk, for the runs of this thread one at a time
    // (a send step leaves nothing in it).
    unsigned char chunk[zf::frames::kSendChunkSize];

  private:
    struct Timer {
        TimerFn fn;
        void* context;
    };
    static unsigned long ZEFFRAM_THREADPROC Proc(void* parameter);
    void Loop();
    // The next timer due, as a wait in milliseconds (-1: none).
    int TimerWaitMs();
    void RunDueTimers();
    void Serve(Member* member, bool readable, bool writable);
    // Lets go of the member's socket, finishes its run and frees it.
    void Drop(Member* member, bool broken);

    zf::plat::PollerHandle m_poller = nullptr;
    zf::plat::ThreadHandle m_handle = nullptr;

    static const std::int64_t kNoTimer = INT64_MAX;

    // Set (under m_lock) when another thread hands work over: m_joining,
    // m_woken or m_stopping changed. The loop takes the lock only then.
    std::atomic<bool> m_handed{false};
    // The first entry of m_due (kNoTimer: none), changed under m_lock, read
    // by the loop without it.
    std::atomic<std::int64_t> m_nextDue{kNoTimer};

    std::mutex m_lock;  // guards what follows
    std::condition_variable m_timerDone;
    bool m_stopping = false;
    std::vector<Member*> m_joining;
    std::vector<const void*> m_woken;
    std::multimap<std::int64_t, TimerId> m_due;  // steady ms -> timer
    std::unordered_map<TimerId, Timer> m_timers;
    TimerId m_nextTimer = 1;
    TimerId m_firing = 0;

    // The I/O thread's own.
    std::unordered_map<const void*, Member*> m_members;  // by the connection's Shared
    std::vector<const void*> m_again;                    // served again at the next turn
};

struct CNetConnectionGroup::Core {
    explicit Core(unsigned int threads);
    ~Core();
    // The thread with the fewest members; null when none runs.
    Thread* Least();
    void Stop();

    std::vector<std::unique_ptr<Thread>> threads;
    std::atomic<bool> running{false};
};

#endif  // ZEFFRAM_CONNECTION_GROUP_STATE_H_
