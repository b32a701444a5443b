// CNetConnectionTestPeer: test access to a connection's send queue, so that
// tests can read exactly what a request queued without a server.
#ifndef ZEFFRAM_TESTS_SUPPORT_CONNECTION_PEER_H_
#define ZEFFRAM_TESTS_SUPPORT_CONNECTION_PEER_H_

#include <cstdio>
#include <vector>

#include "connection/connection_state.h"
#include "zeffram/net_connection.h"

class CNetConnectionTestPeer {
  public:
    // The listener registry itself, for white-box tests of its walk.
    typedef CNetConnection::Listeners Listeners;

    // Takes every queued byte out of the send queue.
    static std::vector<unsigned char> TakeQueued(CNetConnection& c) {
        CRingBuffer& q = c.m_shared->sendQueue;
        std::vector<unsigned char> bytes(q.BytesCanRead());
        if (!bytes.empty()) q.ReadRaw(bytes.data(), static_cast<unsigned int>(bytes.size()));
        return bytes;
    }
    static unsigned int QueuedBytes(CNetConnection& c) {
        return c.m_shared->sendQueue.BytesCanRead();
    }
    static unsigned int FreeRoom(CNetConnection& c) {
        return c.m_shared->sendQueue.BytesCanWrite();
    }
    static int ConnectCount(CNetConnection& c) { return c.m_shared->connectCount.load(); }
    // Callers of DisconnectAfterSending waiting for the queue to go out.
    static int DrainWaiters(CNetConnection& c) { return c.m_shared->drainWaiters.load(); }
    // A delivering close has sent its FIN and waits for the server's.
    static bool Delivering(CNetConnection& c) { return c.m_shared->finishing.load(); }
    // The IPv4 server address field, in network byte order.
    static unsigned int ServerAddress(CNetConnection& c) { return c.m_serverAddress; }
    static unsigned int Sequence(CNetConnection& c) { return c.m_shared->sequence.load(); }
    // A small kernel send buffer makes the daemon's 64 KiB chunks go out in
    // part, so that back-pressure paths run.
    static void ShrinkSendBuffer(CNetConnection& c, int bytes) {
        zf::plat::SocketSetSendBuffer(c.m_shared->socket.load(), bytes);
    }
    static void SetSequence(CNetConnection& c, unsigned int v) { c.m_shared->sequence.store(v); }
    // True while the daemon is in (or just going into) its idle wait, until
    // an append or its own wake-up takes the flag.
    static bool DaemonIdle(CNetConnection& c) { return c.m_shared->daemonIdle.load(); }
    // How long the daemon stays idle before it gives its pages back.
    static void SetGiveBackAfterIdle(CNetConnection& c, std::uint32_t ms) {
        c.m_shared->giveBackAfterIdleMs.store(ms);
    }
    // What a send step does with n bytes, without a socket: takes them from
    // the head of the queue as gone out, the redactor following them.
    // White-box suites only (the redactor is not exported).
    static void TakeAsSent(CNetConnection& c, unsigned int n) {
        CNetConnection::Shared& sh = *c.m_shared;
        zf::plat::ScopedLock step(sh.sendStep);
        std::vector<unsigned char> bytes(n);
        sh.sendQueue.ReadRaw(bytes.data(), n);
        sh.redactor.Process(bytes.data(), bytes.data(), n);
    }
    // The send queue's six-line report (positions and storage).
    static void PrintQueueReport(CNetConnection& c, std::FILE* f) {
        c.m_shared->sendQueue.PrintDebugInfoA(f);
    }
};

#endif  // ZEFFRAM_TESTS_SUPPORT_CONNECTION_PEER_H_
