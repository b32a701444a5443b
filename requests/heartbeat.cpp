// The heartbeat thread, a request loop: one SendHeartBeat (command 4, payload
// the tick count) into the send queue, then a wait for the interval that
// EndHeartBeat (connection/net_connection.cpp, which the destructor calls)
// interrupts, until stopped or the queue is full. For a connection set to a
// group the same loop is a timer of a group thread
// (CNetConnection::HeartBeatTimer, below).
#include "connection/connection_state.h"
#include "connection/group_state.h"
#include "platform/platform.h"

namespace plat = zf::plat;

// Start and End from several threads at once are serialised by
// heartbeatLock, held while the old thread is joined: one thread at most, and
// every one is joined.
bool CNetConnection::StartHeartBeat(unsigned int interval) {
    Shared& sh = *m_shared;
    zf::plat::ScopedLock held(sh.heartbeatLock);
    m_heartBeatInterval = interval;
    sh.EndHeartBeat();
    // In a group: the first frame at once, as the thread's, then a timer of
    // one of the group's threads (none when that frame did not fit).
    std::shared_ptr<CNetConnectionGroup::Core> group;
    {
        zf::plat::ScopedLock lifecycle(sh.lifecycle);
        group = sh.group;
    }
    if (CNetConnectionGroup::Thread* thread = group != nullptr ? group->Least() : nullptr) {
        if (!SendHeartBeat(plat::TickCount())) return true;
        sh.heartbeatTimer =
            thread->AddTimer(m_heartBeatInterval.load(), &CNetConnection::HeartBeatTimer, this);
        if (sh.heartbeatTimer != 0) {
            sh.heartbeatGroup = group;
            sh.heartbeatThread = thread;
            return true;
        }
    }
    if (sh.heartbeatStop == nullptr) return false;
    plat::EventReset(sh.heartbeatStop);
    sh.heartbeat = plat::ThreadCreate(&CNetConnection::HeartBeatProc, this, 0);
    return sh.heartbeat != nullptr;
}

unsigned long ZEFFRAM_THREADPROC CNetConnection::HeartBeatProc(void* parameter) {
    CNetConnection* conn = static_cast<CNetConnection*>(parameter);
    Shared& sh = *conn->m_shared;
    for (;;) {
        if (!conn->SendHeartBeat(plat::TickCount())) return 0;
        if (plat::EventWait(sh.heartbeatStop, conn->m_heartBeatInterval.load())) return 0;
    }
}

long long CNetConnection::HeartBeatTimer(void* connection) {
    CNetConnection* conn = static_cast<CNetConnection*>(connection);
    if (!conn->SendHeartBeat(plat::TickCount())) return -1;
    return conn->m_heartBeatInterval.load();
}
