/// \file
/// CNetConnectionGroup: many connections served by one I/O thread (or a few)
/// instead of a daemon thread each.
#ifndef ZEFFRAM_CONNECTION_GROUP_H_
#define ZEFFRAM_CONNECTION_GROUP_H_

#include "zeffram/export.h"

/// Addition: I/O threads that serve the connections set to the group
/// (CNetConnection::SetGroup) in place of a daemon thread per connection,
/// for programs with thousands of connections (bots, load tests).
///
/// Each I/O thread waits for the readiness of all its connections' sockets
/// at once (epoll on Linux, WSAPoll on Windows) and runs a connection's pass
/// when its socket is ready or something was queued: the throughput pacing's
/// steps (what the socket takes of the queue, and one read per readiness,
/// whose whole frames are handed on in order), without sleeps. For each
/// connection everything holds as with a daemon thread of its own: frames
/// leave and arrive in order, its callbacks run one at a time (on the I/O
/// thread), a listener's refusal releases one Connect, a break reports
/// OnReset with its reason, the statistics, the traffic log, the debug lines
/// (with the I/O thread's id), DisconnectAfterSending and the send queue's
/// back-pressure. Connect still connects (and runs a proxy handshake) on the
/// calling thread; the connected socket then joins the group. A connection's
/// heartbeat (StartHeartBeat while it is set to a group) is a timer of an
/// I/O thread, not a thread of its own. The pacing (SetPacing) does not
/// apply in a group: every connection of a group takes those steps.
///
/// What a callback holds up: while one callback runs, its I/O thread serves
/// none of its other connections, so callbacks return promptly. From a
/// callback on an I/O thread, Connect of a connection of the same group
/// returns false (its blocking connect would hold up the whole thread);
/// Disconnect and DisconnectAfterSending of any connection of the group do
/// not wait for its end, as from the connection's own callback.
///
/// Connections are spread over the I/O threads: each Connect joins the
/// thread that serves the fewest.
///
/// Life: create the group after InitZeffram (on Windows its threads wait on
/// sockets) and before the connections that use it, or at least before their
/// Connect; destroy it before UninitZeffram. Destroying it closes its open connections as
/// Disconnect would (without OnReset) and ends the heartbeats it runs; the
/// connections stay usable, and their next Connect opens them with a daemon
/// thread of their own. Not copyable. Thread safety: every member may be
/// called from any thread; the destructor runs on an application thread,
/// never on one of the group's I/O threads.
class ZEFFRAM_API CNetConnectionGroup {
  public:
    /// The most I/O threads a group runs.
    static const unsigned int kMaxThreads = 64;
    /// Starts threads I/O threads (0 is taken as 1, more than kMaxThreads as
    /// kMaxThreads). When they cannot be started, IsRunning says false and
    /// the connections set to the group open with their own daemon threads.
    explicit CNetConnectionGroup(unsigned int threads = 1);
    /// Closes the open connections of the group and ends its threads.
    ~CNetConnectionGroup();
    /// Whether the I/O threads run.
    bool IsRunning();
    /// The number of I/O threads (0 when they could not be started).
    unsigned int GetThreadCount();
    /// The connections that the group serves at the moment (open, or closing
    /// and not yet ended).
    unsigned int GetConnectionCount();

    /// Internal: the group's state, shared with the connections that use it.
    struct ZEFFRAM_LOCAL Core;
    /// Internal: one I/O thread of the group.
    struct ZEFFRAM_LOCAL Thread;
    /// Internal: one connection's run on an I/O thread.
    struct ZEFFRAM_LOCAL Member;

  private:
    friend class CNetConnection;
    CNetConnectionGroup(const CNetConnectionGroup&);
    CNetConnectionGroup& operator=(const CNetConnectionGroup&);

    struct ZEFFRAM_LOCAL Holder;
    Holder* m_holder;
};

#endif  // ZEFFRAM_CONNECTION_GROUP_H_
