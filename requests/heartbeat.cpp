// The heartbeat thread, a request loop: one SendHeartBeat (command 4, payload
// the tick count) into the send queue, then a wait for the interval that
// EndHeartBeat (connection/net_connection.cpp, which the destructor calls)
// interrupts, until stopped or the queue is full.
#include "connection/connection_state.h"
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
