// CNetConnection: construction, copies, server address, opening and closing,
// direct socket operations and the listener registry.
#include <algorithm>
#include <cstring>
#include <vector>

#include "connection/connection_state.h"
#include "connection/group_state.h"
#include "core/connect_limit.h"
#include "platform/platform.h"
#include "protocol/frames.h"
#include "zeffram/library.h"

namespace plat = zf::plat;

namespace {

const std::size_t kDaemonStackBytes = 0x100000;
const unsigned int kDisconnectWaitMs = 500;

// A wide host text in the ANSI code page, NUL-terminated.
std::vector<char> AnsiText(const zwchar* text) {
    const int units = static_cast<int>(plat::WideLength(text));
    const int bytes = plat::WideToMultiByte(plat::kCodePageAnsi, text, units, nullptr, 0);
    std::vector<char> ansi(static_cast<std::size_t>(bytes) + 1, '\0');
    if (bytes > 0) plat::WideToMultiByte(plat::kCodePageAnsi, text, units, ansi.data(), bytes);
    return ansi;
}

}  // namespace

thread_local const void* zf::tl_daemonOf = nullptr;

namespace {
thread_local const CNetConnectionGroup::Thread* tl_groupThread = nullptr;
}  // namespace

const CNetConnectionGroup::Thread* zf::CurrentGroupThread() {
    return tl_groupThread;
}

void zf::SetCurrentGroupThread(const CNetConnectionGroup::Thread* thread) {
    tl_groupThread = thread;
}
thread_local const std::atomic<plat::Socket>* zf::tl_daemonSocketField = nullptr;
thread_local plat::Socket zf::tl_daemonSocket = plat::kInvalidSocket;

// ---- Shared state and registry ---------------------------------------------

CNetConnection::Shared::Shared() : sequence(plat::TickCount()), heartbeatStop(plat::EventCreate()) {
    sendQueue.Create(zf::frames::kSendQueueSize);
}

CNetConnection::Shared::~Shared() {
    if (wake != nullptr) plat::SignalClose(wake);
    if (heartbeatStop != nullptr) plat::EventClose(heartbeatStop);
    sendQueue.Destroy();
}

CNetConnection::Listeners::Listeners(const Listeners& other) {
    Replace(other);
}

void CNetConnection::Listeners::Replace(const Listeners& other) {
    std::vector<Entry> copy;
    std::uint64_t id;
    {
        Listeners& source = const_cast<Listeners&>(other);
        zf::plat::ScopedLock held(source.lock);
        copy = source.entries;
        id = source.nextId;
    }
    zf::plat::ScopedLock held(lock);
    entries.swap(copy);
    nextId = id;
    Changed();
    WaitForCallback(nullptr);
}

void CNetConnection::Listeners::Add(IClientListener* listener) {
    zf::plat::ScopedLock held(lock);
    entries.push_back(Entry{nextId++, listener});
    Changed();
}

void CNetConnection::Listeners::Remove(IClientListener* listener) {
    zf::plat::ScopedLock held(lock);
    const auto kept = std::remove_if(entries.begin(), entries.end(),
                                     [listener](const Entry& e) { return e.listener == listener; });
    if (kept != entries.end()) {
        entries.erase(kept, entries.end());
        Changed();
    }
    // Also when the entries had gone already: the listener's own removal
    // from inside its callback did not wait for the callback to return.
    WaitForCallback(listener);
}

void CNetConnection::Listeners::Clear() {
    zf::plat::ScopedLock held(lock);
    entries.clear();
    Changed();
    WaitForCallback(nullptr);
}

// The version has changed before calling is read (both sequentially
// consistent): a call published after this read sees the change and drops
// the listener. A waiter marks the call it waits for under the lock, and the
// walker, which finds the mark when it publishes the next one, takes the lock
// to wake it; the end of a walk may miss a mark made at that moment, which
// the bounded wait covers.
void CNetConnection::Listeners::WaitForCallback(IClientListener* listener) {
    if (walker.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
    for (;;) {
        std::uintptr_t now = calling.load();
        const std::uintptr_t running = now & ~kWaitedFor;
        if (running == 0) return;
        if (listener != nullptr && running != reinterpret_cast<std::uintptr_t>(listener)) return;
        if ((now & kWaitedFor) == 0 && !calling.compare_exchange_strong(now, now | kWaitedFor)) {
            continue;
        }
        callbackDone.WaitFor(lock, kLookAgainMs);
    }
}

void CNetConnection::Listeners::Publish(IClientListener* listener) {
    const std::uintptr_t was = calling.exchange(reinterpret_cast<std::uintptr_t>(listener));
    if ((was & kWaitedFor) == 0) return;
    zf::plat::ScopedLock held(lock);
    callbackDone.SignalAll();
}

std::size_t CNetConnection::Listeners::Refresh(std::uint64_t after) {
    zf::plat::ScopedLock held(lock);
    view = entries;
    viewVersion = version.load();
    return static_cast<std::size_t>(
        std::upper_bound(view.begin(), view.end(), after,
                         [](std::uint64_t id, const Entry& e) { return id < e.id; }) -
        view.begin());
}

// ---- Construction, copies, destruction -------------------------------------

CNetConnection::CNetConnection()
    : m_serverAddress(0),
      m_serverPort(0),
      m_addressError(0),
      m_connectTimeoutMs(kDefaultConnectTimeoutMs),
      m_lastError(0),
      m_listeners(new Listeners),
      m_heartBeatInterval(0),
      m_proxy(),
      m_shared(new Shared) {}

CNetConnection::CNetConnection(const CNetConnection& other)
    : m_serverAddress(other.m_serverAddress),
      m_serverPort(other.m_serverPort),
      m_addressError(other.m_addressError),
      m_connectTimeoutMs(other.m_connectTimeoutMs.load()),
      m_lastError(other.m_lastError.load()),
      m_listeners(new Listeners(*other.m_listeners)),
      m_heartBeatInterval(other.m_heartBeatInterval.load()),
      m_proxy(other.m_proxy),
      m_shared(other.m_shared) {
    m_shared->refs.fetch_add(1);
}

CNetConnection& CNetConnection::operator=(const CNetConnection& other) {
    if (this == &other) return *this;
    if (m_shared != other.m_shared) {
        // The target lets go of the connection it denoted, as its destructor
        // would, before it denotes the source's.
        Close();
        Release();
        m_shared = other.m_shared;
        m_shared->refs.fetch_add(1);
    }
    m_serverAddress = other.m_serverAddress;
    m_serverPort = other.m_serverPort;
    m_addressError = other.m_addressError;
    m_connectTimeoutMs = other.m_connectTimeoutMs.load();
    m_lastError = other.m_lastError.load();
    m_listeners->Replace(*other.m_listeners);
    m_heartBeatInterval = other.m_heartBeatInterval.load();
    m_proxy = other.m_proxy;
    return *this;
}

CNetConnection::~CNetConnection() {
    Close();
    Release();
    delete m_listeners;
}

// Ends the heartbeat, cancels an opening in progress on another thread and
// waits until it has left Connect, closes the socket and waits for the daemon
// thread without limit: afterwards no thread of this connection runs.
void CNetConnection::Close() {
    EndHeartBeat();
    Shared& sh = *m_shared;
    std::uint64_t run;
    {
        zf::plat::ScopedLock held(sh.lifecycle);
        sh.connectCount.store(0);
        sh.closes.fetch_add(1);
        sh.lifecycleChanged.SignalAll();  // an opening waiting for an earlier daemon
        while (sh.opening != 0) sh.lifecycleChanged.Wait(sh.lifecycle);
        sh.CloseStep();
        run = sh.RunningDaemon();
    }
    sh.ReleaseDaemon(plat::kWaitForever, run);
}

void CNetConnection::Release() {
    if (m_shared->refs.fetch_sub(1) == 1) delete m_shared;
    m_shared = nullptr;
}

// ---- Heartbeat -----------------------------------------------------------------

// Ends the thread that StartHeartBeat (requests/heartbeat.cpp) started.
void CNetConnection::EndHeartBeat() {
    Shared& sh = *m_shared;
    zf::plat::ScopedLock held(sh.heartbeatLock);
    sh.EndHeartBeat();
}

void CNetConnection::Shared::EndHeartBeat() {
    if (heartbeatTimer != 0) {
        heartbeatThread->CancelTimer(heartbeatTimer);
        heartbeatTimer = 0;
        heartbeatThread = nullptr;
        heartbeatGroup.reset();
    }
    if (heartbeat == nullptr) return;
    plat::EventSet(heartbeatStop);
    plat::ThreadWait(heartbeat, plat::kWaitForever);
    plat::ThreadClose(heartbeat);
    heartbeat = nullptr;
}

// ---- Server address ----------------------------------------------------------

namespace {

// The order in which a race tries the addresses: alternately by family, IPv6
// first, each family in the resolver's order.
std::vector<plat::NetAddress> RacingOrder(const std::vector<plat::NetAddress>& all) {
    std::vector<plat::NetAddress> v6, v4, order;
    for (const plat::NetAddress& a : all) (a.family == 6 ? v6 : v4).push_back(a);
    for (std::size_t i = 0; i < std::max(v6.size(), v4.size()); ++i) {
        if (i < v6.size()) order.push_back(v6[i]);
        if (i < v4.size()) order.push_back(v4[i]);
    }
    return order;
}

// Whether a text that ParseIPv4 could not read is 255.255.255.255 itself.
bool IsBroadcastText(const char* text) {
    return text != nullptr && std::strcmp(text, "255.255.255.255") == 0;
}

}  // namespace

void CNetConnection::SetServer(const char* server, unsigned short port, bool isDomainName) {
    Shared& sh = *m_shared;
    if (m_proxy.m_version != 0) {
        // A literal target is checked here, so that Connect refuses it before
        // anything reaches the proxy.
        int kind = isDomainName ? CSocksProxy::kKindDomain : CSocksProxy::kKindIPv4;
        int refused = 0;
        plat::NetAddress literal;
        const std::uint32_t v4 = isDomainName ? 1 : plat::ParseIPv4(server);
        if (v4 == 0xFFFFFFFFu && !IsBroadcastText(server)) {
            if (plat::ParseAddress(server, &literal) && literal.family == 6) {
                kind = CSocksProxy::kKindIPv6;
                static const std::uint8_t kUnspecified[16] = {};
                if (std::memcmp(literal.bytes, kUnspecified, 16) == 0) {
                    refused = plat::kWsaAddrNotAvail;
                } else if (m_proxy.m_version == 4) {
                    refused = plat::kWsaAfNoSupport;
                }
            } else {
                refused = plat::kWsaInvalid;
            }
        } else if (v4 == 0 || v4 == 0xFFFFFFFFu) {
            // The proxy would dial its own machine, or the broadcast address.
            refused = plat::kWsaAddrNotAvail;
        }
        m_proxy.SetTarget(server, kind, port);
        sh.targetError = refused;
        return;
    }
    // A name that does not resolve leaves no address, not even the earlier
    // one: Connect refuses to go anywhere.
    std::uint32_t address = 0;
    int error = 0;
    std::vector<plat::NetAddress> dial;
    if (isDomainName) {
        std::vector<plat::NetAddress> all;
        error = plat::ResolveAll(server, &all);
        const auto v4 = std::find_if(all.begin(), all.end(),
                                     [](const plat::NetAddress& a) { return a.family == 4; });
        if (v4 != all.end()) std::memcpy(&address, v4->bytes, 4);
        if (error == 0 && v4 == all.end()) {
            dial.push_back(all.front());
        } else if (error == 0 && sh.racing.load() && all.size() > 1) {
            dial = RacingOrder(all);
        }
    } else {
        address = plat::ParseIPv4(server);
        plat::NetAddress literal;
        if (address == 0xFFFFFFFFu && !IsBroadcastText(server)) {
            if (plat::ParseAddress(server, &literal) && literal.family == 6) {
                dial.push_back(literal);
            } else {
                // The field keeps INADDR_NONE; Connect refuses it undialled.
                error = plat::kWsaInvalid;
            }
        }
    }
    m_serverAddress = error == 0 || !isDomainName ? address : 0;
    m_addressError = error;
    m_serverPort = port;
    sh.addresses = dial;
}

void CNetConnection::SetServerHost(const char* host, unsigned short port) {
    plat::NetAddress literal;
    SetServer(host, port, !plat::ParseAddress(host, &literal));
}

void CNetConnection::SetServerHost(const zwchar* host, unsigned short port) {
    plat::NetAddress literal;
    SetServer(host, port, !plat::ParseAddress(AnsiText(host).data(), &literal));
}

void CNetConnection::SetAddressRacing(bool race) {
    m_shared->racing = race;
}

void CNetConnection::SetServer(const zwchar* server, unsigned short port, bool isDomainName) {
    SetServer(AnsiText(server).data(), port, isDomainName);
}

// ---- Opening and closing -------------------------------------------------------

bool CNetConnection::Connect() {
    Shared& sh = *m_shared;
    // The count and the close counter are read in one step with the close
    // that raises the counter: a Disconnect that takes this count back to 0
    // cancels the opening, however early it comes.
    std::uint32_t closesSeen;
    {
        zf::plat::ScopedLock held(sh.lifecycle);
        if (sh.connectCount.load() > 0) {
            sh.connectCount.fetch_add(1);
            return true;
        }
        // Reopening from a callback would make the daemon thread wait for
        // itself; on a group's thread the blocking connect would hold up
        // every connection of the group.
        if (zf::tl_daemonOf == &sh) return false;
        const CNetConnectionGroup::Thread* here = zf::CurrentGroupThread();
        if (here != nullptr && sh.group != nullptr && &here->core == sh.group.get()) {
            return false;
        }
        sh.connectCount.store(1);
        closesSeen = sh.closes.load();
        ++sh.opening;
    }
    // From here on the object stays alive (Close waits for the opening to
    // end), and a close on another thread cancels the attempt.
    const zf::ConnectLimit limit(m_connectTimeoutMs.load(), &sh.closes, closesSeen);

    int error = 0;
    const plat::Socket s = OpenSocket(limit, &error);

    // Publishing the socket is the moment the connection opens; a close that
    // came first has cancelled it, and has already set the count to 0. The
    // daemon of an earlier connection (still in a callback, or finishing a
    // delivering close) must have ended first, so that no two run at once:
    // the wait for it is bounded by what is left of the connect time-out,
    // and gives the lock back meanwhile.
    bool cancelled;
    bool stillRunning = false;
    bool opened = false;
    bool threadFailed = false;
    plat::ThreadHandle earlier = nullptr;
    {
        zf::plat::ScopedLock held(sh.lifecycle);
        while (s != plat::kInvalidSocket && sh.daemonRunning && !limit.Over()) {
            sh.lifecycleChanged.WaitFor(sh.lifecycle, static_cast<std::uint32_t>(limit.SliceMs()));
        }
        // One opening at a time gets here uncancelled (a second one needs a
        // close in between, which cancels the first), and the earlier
        // daemon's socket was taken before it ended: a socket still
        // published would be a fault, and the opening is cancelled then.
        cancelled = limit.Cancelled() ||
                    (s != plat::kInvalidSocket && sh.socket.load() != plat::kInvalidSocket);
        if (s != plat::kInvalidSocket && !cancelled) stillRunning = sh.daemonRunning;
        if (s != plat::kInvalidSocket && !cancelled && !stillRunning) {
            earlier = sh.daemon;
            sh.daemon = nullptr;
            sh.daemonRunning = true;
            sh.daemonSocket = s;
            ++sh.daemonRun;
            sh.daemonIdle.store(false);
            sh.finishing.store(false);
            sh.resetReason = kResetNone;
            opened = sh.JoinGroup(this, s);
            if (!opened) {
                // Made on the first opening with a daemon thread (a
                // descriptor on POSIX, so not for connections that are never
                // opened or run in a group) and kept until the end.
                if (sh.wake == nullptr) sh.wake = plat::SignalCreate();
                if (sh.wake != nullptr) plat::SignalReset(sh.wake);
                // The new thread reads its socket under this lock, and finds
                // it published.
                sh.daemon =
                    plat::ThreadCreate(&CNetConnection::DaemonProc, this, kDaemonStackBytes);
                opened = sh.daemon != nullptr;
                if (opened) sh.socket.store(s);
            }
            if (opened) {
                sh.statistics.connects.fetch_add(1, std::memory_order_relaxed);
            } else {
                // Never published: closed below as a failed opening, this
                // call's count given back; holders that came meanwhile keep
                // theirs, as after a failed connect.
                threadFailed = true;
                sh.daemonRunning = false;
                sh.daemonSocket = plat::kInvalidSocket;
                sh.connectCount.fetch_sub(1);
            }
        } else if (!cancelled && sh.connectCount.load() > 0) {
            sh.connectCount.fetch_sub(1);
        }
    }
    // The earlier daemon has left everything of the connection behind; its
    // thread only returns.
    if (earlier != nullptr) {
        plat::ThreadWait(earlier, plat::kWaitForever);
        plat::ThreadClose(earlier);
    }
    if (cancelled) {
        if (s != plat::kInvalidSocket) plat::SocketClose(s);
        m_lastError = plat::kWsaInterrupted;
    } else if (stillRunning) {
        plat::SocketClose(s);
        m_lastError = plat::kWsaTimedOut;
    } else if (s == plat::kInvalidSocket) {
        if (error != 0) m_lastError = error;
    } else if (threadFailed) {
        sh.CloseTaken(s, m_lastError);
    }
    // Every way out ends the opening here, successful or not.
    {
        zf::plat::ScopedLock held(sh.lifecycle);
        --sh.opening;
        sh.lifecycleChanged.SignalAll();
    }
    return opened;
}

bool CNetConnection::Shared::JoinGroup(CNetConnection* conn, plat::Socket s) {
    CNetConnectionGroup::Thread* thread = group != nullptr ? group->Least() : nullptr;
    std::unique_ptr<CNetConnectionGroup::Member> member(
        thread != nullptr ? new CNetConnectionGroup::Member(conn, thread, s) : nullptr);
    if (member == nullptr || !member->Valid()) {
        groupThread.store(nullptr);
        return false;
    }
    runGroup = group;
    groupThread.store(thread);
    // Published before the thread can look at it.
    socket.store(s);
    if (!thread->Join(member.get())) {
        // Stopped since Least chose it: a daemon thread of its own.
        socket.store(plat::kInvalidSocket);
        groupThread.store(nullptr);
        return false;
    }
    member.release();  // the thread's from here on
    return true;
}

namespace {

// RFC 8305's Connection Attempt Delay.
const std::uint32_t kAttemptDelayMs = 250;

// Connect attempts to the addresses in order, each started kAttemptDelayMs
// after the previous one or at once when that one fails, all waited for
// together until one connects or the limit is over; the others are closed.
// Returns the connected socket (*state 1), or kInvalidSocket with *state -1
// (*error: the last attempt's error) or 0 (the limit is over; every attempt
// closed). A single address is one attempt.
plat::Socket Race(const std::vector<plat::NetAddress>& order, std::uint16_t port,
                  const zf::ConnectLimit& limit, int* state, int* error) {
    std::vector<plat::Socket> pending;
    plat::Socket winner = plat::kInvalidSocket;
    int lastError = plat::kWsaTimedOut;
    const std::uint32_t start = plat::TickCount();
    std::uint32_t nextAt = 0;
    std::size_t next = 0;
    while (winner == plat::kInvalidSocket && !limit.Over()) {
        const std::uint32_t elapsed = plat::TickCount() - start;
        if (next < order.size() && (elapsed >= nextAt || pending.empty())) {
            const plat::NetAddress& address = order[next++];
            const plat::Socket s = plat::TcpSocketFor(address.family);
            const int r =
                s == plat::kInvalidSocket ? -1 : plat::SocketConnectStartTo(s, address, port);
            if (r == 1) winner = s;
            if (r == 0) pending.push_back(s);
            if (r < 0) lastError = plat::LastSocketError();
            if (r < 0 && s != plat::kInvalidSocket) plat::SocketClose(s);
            nextAt = elapsed + kAttemptDelayMs;
            continue;
        }
        if (pending.empty()) break;
        // The newest attempt is waited on; the older ones are looked at
        // between the slices.
        int waitMs = std::min(limit.SliceMs(), 10);
        if (next < order.size()) waitMs = std::min<int>(waitMs, static_cast<int>(nextAt - elapsed));
        for (std::size_t i = pending.size(); i-- > 0;) {
            const int r = plat::SocketConnectWait(pending[i], i + 1 == pending.size() ? waitMs : 0);
            if (r == 0) continue;
            if (r == 1) {
                winner = pending[i];
            } else {
                lastError = plat::LastSocketError();
                plat::SocketClose(pending[i]);
                nextAt = elapsed;  // the next attempt starts at once
            }
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            if (winner != plat::kInvalidSocket) break;
        }
    }
    for (plat::Socket s : pending) plat::SocketClose(s);
    if (winner != plat::kInvalidSocket) {
        *state = 1;
        return winner;
    }
    *state = limit.Over() ? 0 : -1;
    *error = lastError;
    return plat::kInvalidSocket;
}

}  // namespace

// The opening steps of Connect: the TCP connect to the server (or proxy),
// waited in slices that watch the limit, then the proxy handshake on the
// blocking socket. Returns the connected socket, or kInvalidSocket with
// *error the Winsock number, 0 when the handshake failed in time (the last
// error is then left as it is; GetProxyError tells). Nothing goes out when
// the server has no address.
std::uintptr_t CNetConnection::OpenSocket(const zf::ConnectLimit& limit, int* error) {
    Shared& sh = *m_shared;
    sh.proxyError = 0;
    *error = m_addressError;
    if (*error == 0 && m_proxy.m_version != 0) *error = sh.targetError;
    // SOCKS4 carries the target as an address, found on this machine: a name
    // that does not resolve fails here, with its own number, before the
    // proxy is contacted (the handshake reports no number).
    std::uint32_t unused = 0;
    if (*error == 0 && m_proxy.m_version == 4 && m_proxy.m_targetKind == CSocksProxy::kKindDomain &&
        !plat::ResolveIPv4(m_proxy.m_targetHost, &unused)) {
        *error = plat::kWsaHostNotFound;
    }
    if (*error != 0) return plat::kInvalidSocket;
    int connected;
    plat::Socket s;
    if (sh.addresses.empty()) {
        s = plat::TcpSocket();
        if (s == plat::kInvalidSocket) {
            *error = plat::LastSocketError();
            return s;
        }
        connected = plat::SocketConnectStart(s, m_serverAddress, m_serverPort);
    } else {
        int raceError = 0;
        s = Race(sh.addresses, m_serverPort, limit, &connected, &raceError);
        if (s == plat::kInvalidSocket && connected < 0) {
            *error = raceError;
            return s;
        }
    }
    while (connected == 0 && !limit.Over()) {
        connected = plat::SocketConnectWait(s, limit.SliceMs());
    }
    if (connected < 0) *error = plat::LastSocketError();
    if (connected == 0) *error = plat::kWsaTimedOut;
    if (connected == 1 && plat::SocketSetNonBlocking(s, false) != 0) {
        *error = plat::LastSocketError();
    }
    if (*error == 0 && m_proxy.m_version != 0 && !m_proxy.Handshake(s, &limit)) {
        // A handshake cut short by the deadline says so; any other failure
        // of it has the library's own number, in its own field.
        *error = limit.Expired() ? plat::kWsaTimedOut : 0;
        sh.proxyError = limit.Expired() ? plat::kWsaTimedOut : kZefframErrorProxyHandshake;
        plat::SocketClose(s);
        return plat::kInvalidSocket;
    }
    if (*error != 0) {
        plat::SocketClose(s);
        return plat::kInvalidSocket;
    }
    return s;
}

bool CNetConnection::SetConnectTimeout(unsigned int milliseconds) {
    if (milliseconds > 0x7FFFFFFFu) return false;
    m_connectTimeoutMs = milliseconds == 0 ? kDefaultConnectTimeoutMs : milliseconds;
    return true;
}

bool CNetConnection::SetPacing(Pacing pacing) {
    if (pacing != kPacingDefault && pacing != kPacingThroughput) return false;
    m_shared->pacing = pacing;
    return true;
}

CNetConnection::Pacing CNetConnection::GetPacing() {
    return static_cast<Pacing>(m_shared->pacing.load());
}

void CNetConnection::Disconnect() {
    Shared& sh = *m_shared;
    std::uint64_t run;
    {
        zf::plat::ScopedLock held(sh.lifecycle);
        if (sh.connectCount.load() > 1) {
            sh.connectCount.fetch_sub(1);
            return;
        }
        sh.CloseStep();
        run = sh.RunningDaemon();
    }
    if (zf::tl_daemonOf != &sh) sh.ReleaseDaemon(kDisconnectWaitMs, run);
}

unsigned int CNetConnection::DisconnectAfterSending(unsigned int milliseconds) {
    Shared& sh = *m_shared;
    // Only the last holder of an open connection delivers; the others only
    // let go, and on a closed connection or inside a callback it is
    // Disconnect.
    plat::Socket s;
    std::uint64_t ownRun;
    bool delivers;
    {
        zf::plat::ScopedLock held(sh.lifecycle);
        if (sh.connectCount.load() > 1) {
            sh.connectCount.fetch_sub(1);
            return sh.sendQueue.BytesCanRead();
        }
        s = sh.socket.load();
        ownRun = sh.daemonRun;
        delivers = sh.connectCount.load() == 1 && s != plat::kInvalidSocket && sh.daemonRunning &&
                   sh.daemonSocket == s && !zf::RunsOnThisThread(&sh, sh.groupThread.load());
    }
    if (!delivers) {
        Disconnect();
        return sh.sendQueue.BytesCanRead();
    }
    const zf::ConnectLimit limit(std::min(milliseconds, 0x7FFFFFFFu), nullptr, 0);
    // Gone out means out of the queue and out of a send step, which may
    // still give a chunk's rest back.
    auto sent = [&sh] {
        if (sh.sendQueue.BytesCanRead() != 0) return false;
        zf::plat::ScopedLock step(sh.sendStep);
        return sh.sendQueue.BytesCanRead() == 0;
    };
    // Waits until done(), this run's socket is no longer published, or the
    // time is up.
    auto waitFor = [&](auto done) {
        sh.drainWaiters.fetch_add(1);
        for (;;) {
            std::uint64_t seen;
            bool published;
            {
                zf::plat::ScopedLock held(sh.lifecycle);
                seen = sh.drainEvents;
                published = sh.Publishes(ownRun, s);
            }
            // done() may take sendStep, which comes before lifecycle.
            if (!published || done() || limit.Expired()) break;
            zf::plat::ScopedLock held(sh.lifecycle);
            // Bounded, so that the deadline holds without a notification.
            if (sh.drainEvents == seen) {
                sh.lifecycleChanged.WaitFor(sh.lifecycle,
                                            static_cast<std::uint32_t>(limit.SliceMs()));
            }
        }
        sh.drainWaiters.fetch_sub(1);
    };
    waitFor(sent);
    // The holders are counted again: a Connect that came during the wait
    // keeps the connection open, and this call only lets go of its own.
    // Otherwise the count goes to 0 here and the daemon, woken, sends
    // nothing more, shuts its sending side down (the FIN follows the bytes
    // the socket has taken) and ends at the server's close.
    std::uint64_t run;
    bool finishing = false;
    {
        zf::plat::ScopedLock held(sh.lifecycle);
        if (sh.connectCount.load() > 1) {
            sh.connectCount.fetch_sub(1);
            return sh.sendQueue.BytesCanRead();
        }
        if (sh.Publishes(ownRun, s) && sh.connectCount.load() == 1) {
            // finishing first: a daemon that reads the count 0 sees it.
            sh.finishing.store(true);
            sh.connectCount.store(0);
            sh.closes.fetch_add(1);
            sh.WakeDaemon();
            finishing = true;
        }
        // Once this run has ended, a daemon that runs now is the next
        // connection's, which this call has no reason to wait for.
        run = sh.daemonRun == ownRun ? sh.RunningDaemon() : 0;
    }
    if (finishing) waitFor([] { return false; });
    // Time up (or closed by now): as Disconnect closes.
    {
        zf::plat::ScopedLock held(sh.lifecycle);
        if (finishing && sh.Publishes(ownRun, s)) sh.TakeSocket();
    }
    sh.ReleaseDaemon(kDisconnectWaitMs, run);
    return sh.sendQueue.BytesCanRead();
}

void CNetConnection::Shared::CloseStep() {
    connectCount.store(0);
    closes.fetch_add(1);           // cancels an opening in progress
    lifecycleChanged.SignalAll();  // also one waiting for an earlier daemon
    TakeSocket();
}

void CNetConnection::Shared::TakeSocket() {
    if (socket.exchange(plat::kInvalidSocket) != plat::kInvalidSocket) WakeDaemon();
}

void CNetConnection::Shared::WakeDaemon() {
    if (CNetConnectionGroup::Thread* t = groupThread.load()) {
        t->Wake(this);  // the thread runGroup keeps alive
    } else if (wake != nullptr) {
        plat::SignalSet(wake);
    }
}

void CNetConnection::Shared::WakeRun() {
    if (groupThread.load() == nullptr) {
        if (wake != nullptr) plat::SignalSet(wake);
        return;
    }
    zf::plat::ScopedLock held(lifecycle);
    WakeDaemon();
}

void CNetConnection::Shared::CloseTaken(plat::Socket s, std::atomic<int>& lastError) {
    plat::SocketSetNonBlocking(s, false);
    // The shutdown also ends a direct call blocked on the socket.
    if (plat::SocketShutdownBoth(s) != 0) lastError = plat::LastSocketError();
    {
        zf::plat::ScopedLock held(lifecycle);
        while (socketUses != 0) lifecycleChanged.Wait(lifecycle);
    }
    plat::SocketClose(s);
}

bool CNetConnection::Shared::WaitDaemonEnded(std::uint64_t run, std::uint32_t milliseconds) {
    if (milliseconds == plat::kWaitForever) {
        while (!DaemonEnded(run)) lifecycleChanged.Wait(lifecycle);
        return true;
    }
    const zf::ConnectLimit limit(std::min(milliseconds, 0x7FFFFFFFu), nullptr, 0);
    while (!DaemonEnded(run) && !limit.Expired()) {
        lifecycleChanged.WaitFor(lifecycle, limit.LeftMs());
    }
    return DaemonEnded(run);
}

bool CNetConnection::Shared::ReleaseDaemon(std::uint32_t milliseconds, std::uint64_t run) {
    // On a group's thread also for the other connections it serves: their
    // runs end only once this thread goes on.
    if (zf::RunsOnThisThread(this, groupThread.load())) return false;
    plat::ThreadHandle ended = nullptr;
    {
        zf::plat::ScopedLock held(lifecycle);
        if (!WaitDaemonEnded(run, milliseconds)) return false;
        if (!daemonRunning) {
            ended = daemon;
            daemon = nullptr;
        }
    }
    // The thread has left everything of the connection behind and only
    // returns.
    if (ended != nullptr) {
        plat::ThreadWait(ended, plat::kWaitForever);
        plat::ThreadClose(ended);
    }
    return true;
}

bool CNetConnection::WaitForDisconnecting(unsigned int milliseconds) {
    Shared& sh = *m_shared;
    if (zf::tl_daemonOf == &sh) return false;
    zf::plat::ScopedLock held(sh.lifecycle);
    // On the group thread that serves it: whether it has ended, no wait.
    if (zf::RunsOnThisThread(&sh, sh.groupThread.load())) return sh.DaemonEnded(sh.RunningDaemon());
    return sh.WaitDaemonEnded(sh.RunningDaemon(), milliseconds);
}

// ---- Send queue ------------------------------------------------------------------

unsigned int CNetConnection::ClearSendQueue() {
    Shared& sh = *m_shared;
    CRingBuffer& queue = sh.sendQueue;
    // Under sendStep no send step or Flush holds bytes taken out of the
    // queue, and the frame tracker, which follows what left it, tells how
    // much of the frame at its head is still to go.
    zf::plat::ScopedLock step(sh.sendStep);
    zf::QueueHold hold(queue);
    const unsigned int queued = queue.BytesCanRead();
    sh.statistics.NoteQueued(queued);
    const unsigned int chunk = static_cast<unsigned int>(zf::frames::kSendChunkSize);
    std::vector<unsigned char> scratch(std::min(queued, chunk));
    // The queue is read from its head only: the rest to keep goes round to
    // its back, then everything in front of it is taken out. Inside a header
    // the tracker knows only the rest of the header, so a copy of it follows
    // the bytes kept until it knows the rest of the frame too.
    zf::frames::FrameTracker probe = sh.redactor.Frames();
    unsigned int keep = 0;
    for (std::uint64_t rest = probe.BytesToFrameEnd(); rest != 0 && keep < queued;
         rest = probe.BytesToFrameEnd()) {
        const unsigned int n =
            static_cast<unsigned int>(std::min<std::uint64_t>({rest, queued - keep, chunk}));
        queue.ReadRaw(scratch.data(), n);
        queue.WriteRaw(scratch.data(), n);
        for (std::size_t at = 0; at < n;) at += probe.Follow(scratch.data() + at, n - at);
        keep += n;
    }
    queue.CommitRead(queued - keep);
    return queued - keep;
}

// ---- Direct socket operations ------------------------------------------------
// Each holds a use of the socket, so that a close on another thread waits
// until the call is done (its shutdown ends a call that blocks); with no
// socket open the platform's call fails on the invalid handle.

int CNetConnection::Send(const void* data, unsigned int length) {
    const Shared::SocketUse use(*m_shared);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned int sent = 0;
    while (sent < length) {
        const unsigned int part = std::min(length - sent, 0x40000000u);
        const int r = plat::SocketSend(use.Get(), p + sent, static_cast<int>(part));
        if (r < 0) {
            m_lastError = plat::LastSocketError();
            return -1;
        }
        sent += static_cast<unsigned int>(r);
    }
    return static_cast<int>(length);
}

int CNetConnection::Receive(void* buffer, unsigned int size) {
    const Shared::SocketUse use(*m_shared);
    const int r =
        plat::SocketRecv(use.Get(), buffer, static_cast<int>(std::min(size, 0x7FFFFFFFu)));
    if (r < 0) m_lastError = plat::LastSocketError();
    return r;
}

int CNetConnection::Peek(void* buffer, unsigned int size) {
    const Shared::SocketUse use(*m_shared);
    const int r =
        plat::SocketPeek(use.Get(), buffer, static_cast<int>(std::min(size, 0x7FFFFFFFu)));
    if (r < 0) m_lastError = plat::LastSocketError();
    return r;
}

bool CNetConnection::EnableNonBlockIO(bool enable) {
    const Shared::SocketUse use(*m_shared);
    return plat::SocketSetNonBlocking(use.Get(), enable) == 0;
}

int CNetConnection::GetLastError() {
    return m_lastError.load();
}

int CNetConnection::GetProxyError() {
    return m_shared->proxyError.load();
}

CNetConnection::ResetReason CNetConnection::GetResetReason() {
    return static_cast<ResetReason>(m_shared->resetReason.load());
}

// ---- Listener registry ---------------------------------------------------------

void CNetConnection::AddClientListener(IClientListener* listener) {
    m_listeners->Add(listener);
}

void CNetConnection::RemoveClientListener(IClientListener* listener) {
    m_listeners->Remove(listener);
}

void CNetConnection::ClearClientListeners() {
    m_listeners->Clear();
}
