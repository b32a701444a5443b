// CNetConnection: construction, copies, server address, opening and closing,
// direct socket operations and the listener registry.
#include <algorithm>
#include <cstring>
#include <vector>

#include "connection/connection_state.h"
#include "core/connect_limit.h"
#include "platform/platform.h"
#include "protocol/frames.h"
#include "zeffram/library.h"

namespace plat = zf::plat;

namespace {

const std::size_t kDaemonStackBytes = 0x100000;
const unsigned int kDisconnectWaitMs = 500;

}  // namespace

thread_local const void* zf::tl_daemonOf = nullptr;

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
        std::lock_guard<std::mutex> guard(const_cast<std::mutex&>(other.lock));
        copy = other.entries;
        id = other.nextId;
    }
    std::unique_lock<std::mutex> held(lock);
    WaitForCallback(held, nullptr);
    entries.swap(copy);
    nextId = id;
}

void CNetConnection::Listeners::Add(IClientListener* listener) {
    std::lock_guard<std::mutex> guard(lock);
    entries.push_back(Entry{nextId++, listener});
}

void CNetConnection::Listeners::Remove(IClientListener* listener) {
    std::unique_lock<std::mutex> held(lock);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [listener](const Entry& e) { return e.listener == listener; }),
                  entries.end());
    WaitForCallback(held, listener);
}

void CNetConnection::Listeners::Clear() {
    std::unique_lock<std::mutex> held(lock);
    entries.clear();
    WaitForCallback(held, nullptr);
}

void CNetConnection::Listeners::WaitForCallback(std::unique_lock<std::mutex>& held,
                                                IClientListener* listener) {
    if (caller == std::this_thread::get_id()) return;
    callbackDone.wait(held, [&] {
        return inCallback == nullptr || (listener != nullptr && inCallback != listener);
    });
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
    {
        std::unique_lock<std::mutex> held(sh.lifecycle);
        sh.connectCount.store(0);
        sh.closes.fetch_add(1);
        sh.openingDone.wait(held, [&sh] { return sh.opening == 0; });
    }
    CloseSocket();
    ReleaseDaemon(plat::kWaitForever);
}

void CNetConnection::Release() {
    if (m_shared->refs.fetch_sub(1) == 1) delete m_shared;
    m_shared = nullptr;
}

// ---- Heartbeat -----------------------------------------------------------------

// Ends the thread that StartHeartBeat (requests/heartbeat.cpp) started.
void CNetConnection::EndHeartBeat() {
    Shared& sh = *m_shared;
    std::lock_guard<std::mutex> guard(sh.heartbeatLock);
    if (sh.heartbeat == nullptr) return;
    plat::EventSet(sh.heartbeatStop);
    plat::ThreadWait(sh.heartbeat, plat::kWaitForever);
    plat::ThreadClose(sh.heartbeat);
    sh.heartbeat = nullptr;
}

// ---- Server address ----------------------------------------------------------

void CNetConnection::SetServer(const char* server, unsigned short port, bool isDomainName) {
    if (m_proxy.m_version != 0) {
        m_proxy.SetTarget(server, isDomainName ? CSocksProxy::kKindDomain : CSocksProxy::kKindIPv4,
                          port);
        return;
    }
    // A name that does not resolve leaves no address, not even the earlier
    // one: Connect refuses to go anywhere.
    std::uint32_t address = 0;
    const bool known = isDomainName ? plat::ResolveIPv4(server, &address)
                                    : (address = plat::ParseIPv4(server), true);
    m_serverAddress = known ? address : 0;
    m_addressError = known ? 0 : plat::kWsaHostNotFound;
    m_serverPort = port;
}

void CNetConnection::SetServer(const zwchar* server, unsigned short port, bool isDomainName) {
    const int units = static_cast<int>(plat::WideLength(server));
    const int bytes = plat::WideToMultiByte(plat::kCodePageAnsi, server, units, nullptr, 0);
    std::vector<char> ansi(static_cast<std::size_t>(bytes) + 1, '\0');
    if (bytes > 0) plat::WideToMultiByte(plat::kCodePageAnsi, server, units, ansi.data(), bytes);
    SetServer(ansi.data(), port, isDomainName);
}

// ---- Opening and closing -------------------------------------------------------

bool CNetConnection::Connect() {
    Shared& sh = *m_shared;
    // The count and the close counter are read under the lock that a close
    // raises the counter under: a Disconnect that takes this count back to 0
    // cancels the opening, however early it comes.
    std::uint32_t closesSeen;
    {
        std::lock_guard<std::mutex> guard(sh.lifecycle);
        if (sh.connectCount.fetch_add(1) + 1 > 1) return true;
        closesSeen = sh.closes.load();
        // Reopening from a callback would make the daemon thread wait for
        // itself.
        if (zf::tl_daemonOf == &sh) {
            sh.connectCount.fetch_sub(1);
            return false;
        }
        ++sh.opening;
    }
    // From here on the object stays alive (Close waits for the opening to
    // end), and a close on another thread cancels the attempt.
    const zf::ConnectLimit limit(m_connectTimeoutMs.load(), &sh.closes, closesSeen);

    // At most one daemon thread per connection: an earlier one must be gone.
    ReleaseDaemon(plat::kWaitForever);
    int error = 0;
    plat::Socket s = OpenSocket(limit, &error);

    // Publishing the socket is the moment the connection opens; a close that
    // came first has cancelled it, and has already set the count to 0.
    bool cancelled;
    {
        std::lock_guard<std::mutex> guard(sh.lifecycle);
        cancelled = limit.Cancelled();
        if (s != plat::kInvalidSocket && !cancelled) {
            sh.daemonActive = true;
            sh.daemonSocket = s;
            sh.socket.store(s);
            // Made on the first opening (a descriptor on POSIX, so not for
            // connections that are never opened) and kept until the end.
            if (sh.wake == nullptr) sh.wake = plat::SignalCreate();
            if (sh.wake != nullptr) plat::SignalReset(sh.wake);
            sh.daemonIdle.store(false);
        } else if (!cancelled) {
            sh.connectCount.fetch_sub(1);
        }
    }
    bool opened = false;
    if (cancelled) {
        if (s != plat::kInvalidSocket) plat::SocketClose(s);
        m_lastError = plat::kWsaInterrupted;
    } else if (s == plat::kInvalidSocket) {
        if (error != 0) m_lastError = error;
    } else {
        sh.resetReason = kResetNone;
        plat::ThreadHandle thread =
            plat::ThreadCreate(&CNetConnection::DaemonProc, this, kDaemonStackBytes);
        if (thread != nullptr) {
            std::lock_guard<std::mutex> guard(sh.join);
            sh.daemon = thread;
            opened = true;
        } else {
            {
                std::lock_guard<std::mutex> guard(sh.lifecycle);
                sh.daemonActive = false;
                sh.daemonSocket = plat::kInvalidSocket;
            }
            Disconnect();
        }
    }
    // Every way out ends the opening here, successful or not.
    {
        std::lock_guard<std::mutex> guard(sh.lifecycle);
        --sh.opening;
        sh.openingDone.notify_all();
    }
    return opened;
}

// The opening steps of Connect: the TCP connect to the server (or proxy),
// waited in slices that watch the limit, then the proxy handshake on the
// blocking socket. Returns the connected socket, or kInvalidSocket with
// *error the Winsock number (kZefframErrorProxyHandshake when a handshake
// failed in time). Nothing goes out when the server has no address.
std::uintptr_t CNetConnection::OpenSocket(const zf::ConnectLimit& limit, int* error) {
    *error = m_addressError;
    if (*error != 0) return plat::kInvalidSocket;
    const plat::Socket s = plat::TcpSocket();
    if (s == plat::kInvalidSocket) {
        *error = plat::LastSocketError();
        return s;
    }
    int connected = plat::SocketConnectStart(s, m_serverAddress, m_serverPort);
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
        // of it has the library's own number.
        *error = limit.Expired() ? plat::kWsaTimedOut : kZefframErrorProxyHandshake;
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

void CNetConnection::Disconnect() {
    Shared& sh = *m_shared;
    if (sh.connectCount.fetch_sub(1) - 1 > 0) return;
    {
        std::lock_guard<std::mutex> guard(sh.lifecycle);
        sh.connectCount.store(0);
        sh.closes.fetch_add(1);  // cancels an opening in progress
    }
    CloseSocket();
    if (zf::tl_daemonOf != &sh) ReleaseDaemon(kDisconnectWaitMs);
}

// Takes the socket out of the shared field (once per socket), puts it back
// into blocking mode, shuts it down and closes it. While a daemon thread uses
// the socket only the shutdown happens here; the daemon closes it when it
// ends.
void CNetConnection::CloseSocket() {
    Shared& sh = *m_shared;
    plat::Socket s;
    bool daemonCloses;
    plat::SignalHandle wake;
    {
        std::lock_guard<std::mutex> guard(sh.lifecycle);
        s = sh.socket.exchange(plat::kInvalidSocket);
        daemonCloses = s != plat::kInvalidSocket && sh.daemonActive && sh.daemonSocket == s;
        wake = sh.wake;
    }
    if (s == plat::kInvalidSocket) return;
    if (!daemonCloses) plat::SocketSetNonBlocking(s, false);
    if (plat::SocketShutdownBoth(s) != 0) m_lastError = plat::LastSocketError();
    // The daemon may be in its idle wait, which a shutdown does not end on
    // every platform.
    if (wake != nullptr) plat::SignalSet(wake);
    if (!daemonCloses) {
        std::lock_guard<std::mutex> guard(sh.sendStep);
        plat::SocketClose(s);
    }
}

// Waits up to `milliseconds` for the daemon thread; when it has ended, its
// handle is released. A thread still running (a callback that has not
// returned) keeps its handle, so that the next Connect, or the destructor,
// waits for it: it is never killed and never outlives the object.
bool CNetConnection::ReleaseDaemon(unsigned int milliseconds) {
    Shared& sh = *m_shared;
    if (zf::tl_daemonOf == &sh) return false;
    std::lock_guard<std::mutex> guard(sh.join);
    if (sh.daemon == nullptr) return true;
    if (!plat::ThreadWait(sh.daemon, milliseconds)) return false;
    plat::ThreadClose(sh.daemon);
    sh.daemon = nullptr;
    return true;
}

bool CNetConnection::WaitForDisconnecting(unsigned int milliseconds) {
    Shared& sh = *m_shared;
    if (zf::tl_daemonOf == &sh) return false;
    std::lock_guard<std::mutex> guard(sh.join);
    if (sh.daemon == nullptr) return true;
    return plat::ThreadWait(sh.daemon, milliseconds);
}

// ---- Send queue ------------------------------------------------------------------

unsigned int CNetConnection::ClearSendQueue() {
    Shared& sh = *m_shared;
    CRingBuffer& queue = sh.sendQueue;
    if (queue.m_mutex == nullptr) return 0;
    // Under sendStep no send step or Flush holds bytes taken out of the
    // queue, and the redactor, which follows what left it, tells how much of
    // the frame at its head is still to go.
    std::lock_guard<std::mutex> step(sh.sendStep);
    plat::MutexHold hold(queue.m_mutex);
    const unsigned int queued = queue.BytesCanRead();
    const unsigned int chunk = static_cast<unsigned int>(zf::frames::kSendChunkSize);
    std::vector<unsigned char> scratch(std::min(queued, chunk));
    // The queue is read from its head only: the rest to keep goes round to
    // its back, then everything in front of it is taken out. Inside a header
    // the redactor knows only the rest of the header, so a copy of it follows
    // the bytes kept until it knows the rest of the frame too.
    zf::req::DigestRedactor probe = sh.redactor;
    unsigned int keep = 0;
    for (std::uint64_t rest = probe.BytesToFrameEnd(); rest != 0 && keep < queued;
         rest = probe.BytesToFrameEnd()) {
        const unsigned int n =
            static_cast<unsigned int>(std::min<std::uint64_t>({rest, queued - keep, chunk}));
        queue.ReadRaw(scratch.data(), n);
        queue.WriteRaw(scratch.data(), n);
        probe.Process(scratch.data(), scratch.data(), n);
        keep += n;
    }
    for (unsigned int dropped = keep; dropped < queued;) {
        const unsigned int n = std::min(queued - dropped, chunk);
        queue.ReadRaw(scratch.data(), n);
        dropped += n;
    }
    return queued - keep;
}

// ---- Direct socket operations ------------------------------------------------

int CNetConnection::Send(const void* data, unsigned int length) {
    const plat::Socket s = m_shared->socket.load();
    const unsigned char* p = static_cast<const unsigned char*>(data);
    unsigned int sent = 0;
    while (sent < length) {
        const unsigned int part = std::min(length - sent, 0x40000000u);
        const int r = plat::SocketSend(s, p + sent, static_cast<int>(part));
        if (r < 0) {
            m_lastError = plat::LastSocketError();
            return -1;
        }
        sent += static_cast<unsigned int>(r);
    }
    return static_cast<int>(length);
}

int CNetConnection::Receive(void* buffer, unsigned int size) {
    const int r = plat::SocketRecv(m_shared->socket.load(), buffer,
                                   static_cast<int>(std::min(size, 0x7FFFFFFFu)));
    if (r < 0) m_lastError = plat::LastSocketError();
    return r;
}

int CNetConnection::Peek(void* buffer, unsigned int size) {
    const int r = plat::SocketPeek(m_shared->socket.load(), buffer,
                                   static_cast<int>(std::min(size, 0x7FFFFFFFu)));
    if (r < 0) m_lastError = plat::LastSocketError();
    return r;
}

bool CNetConnection::EnableNonBlockIO(bool enable) {
    return plat::SocketSetNonBlocking(m_shared->socket.load(), enable) == 0;
}

int CNetConnection::GetLastError() {
    return m_lastError.load();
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
