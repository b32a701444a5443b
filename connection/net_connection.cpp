// CNetConnection: construction, copies, server address, opening and closing,
// direct socket operations and the listener registry.
#include <algorithm>
#include <cstring>
#include <vector>

#include "connection/connection_state.h"
#include "platform/platform.h"

namespace plat = zf::plat;

namespace {

const unsigned int kSendQueueCapacity = 0x100000;
const std::size_t kDaemonStackBytes = 0x100000;
const unsigned int kDisconnectWaitMs = 500;

}  // namespace

thread_local const void* zf::tl_daemonOf = nullptr;

// ---- Shared state and registry ---------------------------------------------

CNetConnection::Shared::Shared()
    : sequence(plat::TickCount()), heartbeatStop(plat::EventCreate()) {
    sendQueue.Create(kSendQueueCapacity);
}

CNetConnection::Shared::~Shared() {
    if (wake != nullptr) plat::SignalClose(wake);
    if (heartbeatStop != nullptr) plat::EventClose(heartbeatStop);
    sendQueue.Destroy();
}

CNetConnection::Listeners::Listeners(const Listeners& other) { Replace(other); }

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
      m_lastError(0),
      m_listeners(new Listeners),
      m_heartBeatInterval(0),
      m_proxy(),
      m_shared(new Shared) {}

CNetConnection::CNetConnection(const CNetConnection& other)
    : m_serverAddress(other.m_serverAddress),
      m_serverPort(other.m_serverPort),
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

// Ends the heartbeat, closes the socket and waits for the daemon thread
// without limit: afterwards no thread of this connection runs.
void CNetConnection::Close() {
    EndHeartBeat();
    m_shared->connectCount.store(0);
    CloseSocket();
    ReleaseDaemon(plat::kWaitForever);
}

void CNetConnection::Release() {
    if (m_shared->refs.fetch_sub(1) == 1) delete m_shared;
    m_shared = nullptr;
}

// ---- Server address ----------------------------------------------------------

void CNetConnection::SetServer(const char* server, unsigned short port, bool isDomainName) {
    if (m_proxy.m_version != 0) {
        m_proxy.SetTarget(server, isDomainName ? CSocksProxy::kKindDomain : CSocksProxy::kKindIPv4,
                          port);
        return;
    }
    if (isDomainName) {
        std::uint32_t address;
        if (plat::ResolveIPv4(server, &address)) m_serverAddress = address;
    } else {
        m_serverAddress = plat::ParseIPv4(server);
    }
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
    if (sh.connectCount.fetch_add(1) + 1 > 1) return true;

    // Reopening from a callback would make the daemon thread wait for itself.
    if (zf::tl_daemonOf == &sh) {
        sh.connectCount.fetch_sub(1);
        return false;
    }
    // At most one daemon thread per connection: an earlier one must be gone.
    ReleaseDaemon(plat::kWaitForever);

    plat::Socket s = plat::TcpSocket();
    if (s != plat::kInvalidSocket) plat::SocketSetNonBlocking(s, false);
    if (s == plat::kInvalidSocket || plat::SocketConnect(s, m_serverAddress, m_serverPort) != 0) {
        m_lastError = plat::LastSocketError();
        if (s != plat::kInvalidSocket) plat::SocketClose(s);
        sh.connectCount.fetch_sub(1);
        return false;
    }
    if (m_proxy.m_version != 0) {
        m_proxy.m_socket = s;
        const bool opened = m_proxy.Handshake();
        m_proxy.m_socket = 0;
        if (!opened) {
            plat::SocketClose(s);
            sh.connectCount.fetch_sub(1);
            return false;
        }
    }

    {
        std::lock_guard<std::mutex> guard(sh.lifecycle);
        sh.daemonActive = true;
        sh.daemonSocket = s;
        sh.socket.store(s);
        // Made on the first opening (a descriptor on POSIX, so not for
        // connections that are never opened) and kept until the end.
        if (sh.wake == nullptr) sh.wake = plat::SignalCreate();
        if (sh.wake != nullptr) plat::SignalReset(sh.wake);
        sh.daemonIdle.store(false);
    }
    plat::ThreadHandle thread = plat::ThreadCreate(&CNetConnection::DaemonProc, this,
                                                   kDaemonStackBytes);
    if (thread == nullptr) {
        {
            std::lock_guard<std::mutex> guard(sh.lifecycle);
            sh.daemonActive = false;
            sh.daemonSocket = plat::kInvalidSocket;
        }
        Disconnect();
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(sh.join);
        sh.daemon = thread;
    }
    return true;
}

void CNetConnection::Disconnect() {
    Shared& sh = *m_shared;
    if (sh.connectCount.fetch_sub(1) - 1 > 0) return;
    sh.connectCount.store(0);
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

int CNetConnection::GetLastError() { return m_lastError.load(); }

// ---- Listener registry ---------------------------------------------------------

void CNetConnection::AddClientListener(IClientListener* listener) { m_listeners->Add(listener); }

void CNetConnection::RemoveClientListener(IClientListener* listener) {
    m_listeners->Remove(listener);
}

void CNetConnection::ClearClientListeners() { m_listeners->Clear(); }
