// Sockets on Windows: the platform vocabulary mapped one to one onto
// Winsock 2, whose error numbers the layer reports everywhere. Thread-safe.
#include <ws2tcpip.h>

#include <atomic>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/faults.h"
#include "platform/platform.h"
#include "platform/win32/os.h"

namespace zf {
namespace plat {
namespace {

SOCKET ToSocket(Socket s) {
    return static_cast<SOCKET>(s);
}

sockaddr_in MakeAddress(std::uint32_t addressNet, std::uint16_t portHost) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(portHost);
    address.sin_addr.s_addr = addressNet;
    return address;
}

int Result(int winsockResult) {
    return winsockResult == SOCKET_ERROR ? -1 : 0;
}

// An injected failure: -1 with the error as WSAGetLastError() gives it.
int Fail(int error) {
    WSASetLastError(error);
    return -1;
}
Socket FailSocket(int error) {
    WSASetLastError(error);
    return kInvalidSocket;
}

int SetIntOption(Socket s, int name, int value) {
    if (const int e = Seam(FaultCall::kSetOption)) return Fail(e);
    return Result(setsockopt(ToSocket(s), SOL_SOCKET, name, reinterpret_cast<const char*>(&value),
                             sizeof value));
}

}  // namespace

bool NetStartup(int* majorVersion) {
    WSADATA data;
    if (WSAStartup(0x0002, &data) != 0) return false;
    *majorVersion = data.wVersion & 0xFF;
    return true;
}

void NetCleanup() {
    WSACleanup();
}

Socket TcpSocket() {
    if (const int e = Seam(FaultCall::kSocket)) return FailSocket(e);
    return static_cast<Socket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

// Windows refuses 0.0.0.0 itself; the check makes Wine, which would reach
// this machine, behave alike. 255.255.255.255 (what a text that is no
// address parses to) is refused the same way, whatever the system would do.
int SocketConnect(Socket s, std::uint32_t addressNet, std::uint16_t portHost) {
    if (addressNet == htonl(INADDR_ANY) || addressNet == htonl(INADDR_BROADCAST)) {
        WSASetLastError(WSAEADDRNOTAVAIL);
        return -1;
    }
    if (const int e = Seam(FaultCall::kConnect)) return Fail(e);
    const sockaddr_in address = MakeAddress(addressNet, portHost);
    return Result(
        connect(ToSocket(s), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int SocketConnectStart(Socket s, std::uint32_t addressNet, std::uint16_t portHost) {
    if (SocketSetNonBlocking(s, true) != 0) return -1;
    if (SocketConnect(s, addressNet, portHost) == 0) return 1;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// Winsock reports a connect that failed in the exception set, not the write
// set; SO_ERROR then holds its error.
int SocketConnectWait(Socket s, int timeoutMs) {
    if (const int e = Seam(FaultCall::kConnectWait)) return Fail(e);
    fd_set writeSet, exceptSet;
    writeSet.fd_count = exceptSet.fd_count = 1;
    writeSet.fd_array[0] = exceptSet.fd_array[0] = ToSocket(s);
    const int wait = timeoutMs < 0 ? 0 : timeoutMs;
    timeval limit;
    limit.tv_sec = wait / 1000;
    limit.tv_usec = wait % 1000 * 1000;
    const int ready = select(0, nullptr, &writeSet, &exceptSet, &limit);
    if (ready == SOCKET_ERROR) return -1;
    if (exceptSet.fd_count != 0) {
        int error = 0;
        int length = sizeof error;
        if (getsockopt(ToSocket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                       &length) == SOCKET_ERROR) {
            return -1;
        }
        WSASetLastError(error != 0 ? error : WSAECONNREFUSED);
        return -1;
    }
    return writeSet.fd_count != 0 ? 1 : 0;
}

int SocketSend(Socket s, const void* data, int length) {
    if (const int e = Seam(FaultCall::kSend)) return Fail(e);
    return send(ToSocket(s), static_cast<const char*>(data), length, 0);
}

int SocketSendTwo(Socket s, const void* first, int firstLength, const void* second,
                  int secondLength) {
    WSABUF blocks[2];
    blocks[0].buf = static_cast<char*>(const_cast<void*>(first));
    blocks[0].len = static_cast<ULONG>(firstLength);
    blocks[1].buf = static_cast<char*>(const_cast<void*>(second));
    blocks[1].len = static_cast<ULONG>(secondLength);
    DWORD sent = 0;
    if (WSASend(ToSocket(s), blocks, 2, &sent, 0, nullptr, nullptr) != 0) return -1;
    return static_cast<int>(sent);
}

int SocketRecv(Socket s, void* buffer, int length) {
    if (const int e = Seam(FaultCall::kRecv)) return Fail(e);
    return recv(ToSocket(s), static_cast<char*>(buffer), length, 0);
}

int SocketPeek(Socket s, void* buffer, int length) {
    if (const int e = Seam(FaultCall::kPeek)) return Fail(e);
    return recv(ToSocket(s), static_cast<char*>(buffer), length, MSG_PEEK);
}

int SocketSetNonBlocking(Socket s, bool nonBlocking) {
    if (const int e = Seam(FaultCall::kSetOption)) return Fail(e);
    u_long mode = nonBlocking ? 1 : 0;
    return Result(ioctlsocket(ToSocket(s), static_cast<long>(FIONBIO), &mode));
}

int SocketSetNoDelay(Socket s, bool noDelay) {
    if (const int e = Seam(FaultCall::kSetOption)) return Fail(e);
    const BOOL value = noDelay ? TRUE : FALSE;
    return Result(setsockopt(ToSocket(s), IPPROTO_TCP, TCP_NODELAY,
                             reinterpret_cast<const char*>(&value), sizeof value));
}

int SocketShutdownBoth(Socket s) {
    if (const int e = Seam(FaultCall::kShutdown)) return Fail(e);
    return Result(shutdown(ToSocket(s), SD_BOTH));
}

int SocketShutdownSend(Socket s) {
    if (const int e = Seam(FaultCall::kShutdown)) return Fail(e);
    return Result(shutdown(ToSocket(s), SD_SEND));
}

// An injected failure comes after the real close: the handle is released
// either way.
int SocketClose(Socket s) {
    const int closed = Result(closesocket(ToSocket(s)));
    if (const int e = Seam(FaultCall::kClose)) return Fail(e);
    return closed;
}

int LastSocketError() {
    return WSAGetLastError();
}

// An fd_set is an array of handles, so a set of one holds any handle value;
// select() leaves in each set only the sockets that are ready.
int WaitSocket(Socket s, bool* readable, bool* writable, int timeoutMs) {
    if (readable != nullptr) *readable = false;
    if (writable != nullptr) *writable = false;
    if (const int e = Seam(FaultCall::kWait)) return Fail(e);
    if (readable == nullptr && writable == nullptr) {
        WSASetLastError(WSAEINVAL);
        return -1;
    }
    fd_set readSet, writeSet;
    readSet.fd_count = writeSet.fd_count = 1;
    readSet.fd_array[0] = writeSet.fd_array[0] = ToSocket(s);
    timeval limit;
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = timeoutMs % 1000 * 1000;
    const int ready = select(0, readable != nullptr ? &readSet : nullptr,
                             writable != nullptr ? &writeSet : nullptr, nullptr,
                             timeoutMs < 0 ? nullptr : &limit);
    if (ready == SOCKET_ERROR) return -1;
    if (ready == 0) return 0;
    if (readable != nullptr) *readable = readSet.fd_count != 0;
    if (writable != nullptr) *writable = writeSet.fd_count != 0;
    return 1;
}

// The socket's events go into an event object of this call's own, so that
// the signal stays a plain event that SignalWait and other waits can use.
// WSAEventSelect records FD_READ at once when data is already waiting, and
// FD_CLOSE when the peer has closed, so the wait sees a socket that was
// readable before it began.
int WaitSocketOrSignal(Socket s, SignalHandle signal, bool* readable, bool* signalled,
                       int timeoutMs) {
    *readable = false;
    *signalled = false;
    if (const int e = Seam(FaultCall::kWait)) return Fail(e);
    const WSAEVENT network = WSACreateEvent();
    if (network == WSA_INVALID_EVENT) return -1;
    int result = -1;
    if (WSAEventSelect(ToSocket(s), network, FD_READ | FD_CLOSE) != SOCKET_ERROR) {
        // FD_READ and FD_CLOSE are records that an earlier selection's wait
        // may have taken already: bytes or a close that came before are not
        // always signalled again (Wine signals only what was not taken), so
        // the socket's state is looked at once, after the selection, which
        // records whatever comes later.
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(ToSocket(s), &ready);
        timeval now = {0, 0};
        const bool readyNow = select(0, &ready, nullptr, nullptr, &now) > 0;
        const WSAEVENT events[2] = {network, static_cast<WSAEVENT>(signal)};
        const DWORD waitMs = readyNow        ? 0
                             : timeoutMs < 0 ? WSA_INFINITE
                                             : static_cast<DWORD>(timeoutMs);
        const DWORD r = WSAWaitForMultipleEvents(2, events, FALSE, waitMs, FALSE);
        WSANETWORKEVENTS happened;
        happened.lNetworkEvents = 0;
        if (r == WSA_WAIT_FAILED) {
            result = -1;
        } else if (WSAEnumNetworkEvents(ToSocket(s), network, &happened) == SOCKET_ERROR) {
            result = -1;
        } else {
            *readable = readyNow || (happened.lNetworkEvents & (FD_READ | FD_CLOSE)) != 0;
            *signalled = WaitForSingleObject(signal, 0) == WAIT_OBJECT_0;
            result = *readable || *signalled ? 1 : 0;
        }
        // Cleared again, or ioctlsocket FIONBIO would refuse to switch the
        // socket back to blocking mode.
        const int error = WSAGetLastError();
        WSAEventSelect(ToSocket(s), nullptr, 0);
        WSASetLastError(error);
    }
    WSACloseEvent(network);
    return result;
}

// WSAPoll cannot wait on an event, so a wait with a wake-up signal goes in
// slices, looking at the signal between them.
int PollSockets(PollEntry* entries, std::size_t count, SignalHandle wake, int timeoutMs) {
    if (const int e = Seam(FaultCall::kWait)) return Fail(e);
    const int kSliceMs = 50;
    thread_local std::vector<WSAPOLLFD> polled;
    polled.resize(count);
    ULONG active = 0;
    for (std::size_t i = 0; i < count; ++i) {
        PollEntry& e = entries[i];
        e.readable = e.writable = false;
        WSAPOLLFD& p = polled[i];
        // WSAPoll skips an entry whose descriptor is negative (INVALID_SOCKET).
        p.fd = e.wantRead || e.wantWrite ? ToSocket(e.socket) : INVALID_SOCKET;
        p.events =
            static_cast<SHORT>((e.wantRead ? POLLRDNORM : 0) | (e.wantWrite ? POLLWRNORM : 0));
        p.revents = 0;
        if (p.fd != INVALID_SOCKET) ++active;
    }
    const DWORD start = GetTickCount();
    for (;;) {
        int sliceMs = timeoutMs;
        if (timeoutMs >= 0) {
            const int left = timeoutMs - static_cast<int>(GetTickCount() - start);
            sliceMs = left > 0 ? left : 0;
        }
        if (wake != nullptr && (sliceMs < 0 || sliceMs > kSliceMs)) sliceMs = kSliceMs;
        int ready;
        if (active == 0) {
            // WSAPoll fails on an array with nothing to wait for.
            Sleep(sliceMs < 0 ? INFINITE : static_cast<DWORD>(sliceMs));
            ready = 0;
        } else {
            ready = WSAPoll(polled.data(), static_cast<ULONG>(count), sliceMs);
            if (ready == SOCKET_ERROR) return -1;
        }
        if (ready > 0) break;
        if (wake != nullptr && WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) return 0;
        if (timeoutMs >= 0 && static_cast<int>(GetTickCount() - start) >= timeoutMs) return 0;
    }
    int readyEntries = 0;
    for (std::size_t i = 0; i < count; ++i) {
        PollEntry& e = entries[i];
        const SHORT revents = polled[i].revents;
        const bool failed = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        e.readable = e.wantRead && ((revents & POLLRDNORM) != 0 || failed);
        e.writable = e.wantWrite && ((revents & POLLWRNORM) != 0 || failed);
        if (e.readable || e.writable) ++readyEntries;
    }
    return readyEntries;
}

// gethostbyname keeps its result in per-thread storage on Windows.
bool ResolveIPv4(const char* host, std::uint32_t* addressNet) {
    const hostent* entry = gethostbyname(host);
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
        entry->h_addr_list[0] == nullptr) {
        return false;
    }
    std::memcpy(addressNet, entry->h_addr_list[0], 4);
    return true;
}

std::uint32_t ParseIPv4(const char* text) {
    return inet_addr(text);
}

namespace {

bool FromSockaddr(const sockaddr* sa, NetAddress* address) {
    if (sa->sa_family == AF_INET) {
        sockaddr_in in;
        std::memcpy(&in, sa, sizeof in);
        *address = NetAddress();
        address->family = 4;
        std::memcpy(address->bytes, &in.sin_addr, 4);
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        sockaddr_in6 in6;
        std::memcpy(&in6, sa, sizeof in6);
        *address = NetAddress();
        address->family = 6;
        std::memcpy(address->bytes, &in6.sin6_addr, 16);
        address->scope = in6.sin6_scope_id;
        return true;
    }
    return false;
}

sockaddr_in6 MakeAddress6(const NetAddress& address, std::uint16_t portHost) {
    sockaddr_in6 in6;
    std::memset(&in6, 0, sizeof in6);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(portHost);
    std::memcpy(&in6.sin6_addr, address.bytes, 16);
    in6.sin6_scope_id = address.scope;
    return in6;
}

// getaddrinfo for TCP with the given flags: 0, or the Winsock error
// (WSAHOST_NOT_FOUND for any failure but a socket library not started).
int Lookup(const char* host, int flags, std::vector<NetAddress>* addresses) {
    if (host == nullptr) return WSAHOST_NOT_FOUND;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0) return r == WSANOTINITIALISED ? r : WSAHOST_NOT_FOUND;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        NetAddress address;
        if (a->ai_addr != nullptr && FromSockaddr(a->ai_addr, &address)) {
            addresses->push_back(address);
        }
    }
    freeaddrinfo(found);
    return addresses->empty() ? WSAHOST_NOT_FOUND : 0;
}

}  // namespace

bool ParseAddress(const char* text, NetAddress* address) {
    std::vector<NetAddress> found;
    if (text == nullptr || text[0] == 0 || Lookup(text, AI_NUMERICHOST, &found) != 0) return false;
    *address = found.front();
    return true;
}

int ResolveAll(const char* host, std::vector<NetAddress>* addresses) {
    addresses->clear();
    return Lookup(host, 0, addresses);
}

Socket TcpSocketFor(int family) {
    if (const int e = Seam(FaultCall::kSocket)) return FailSocket(e);
    return static_cast<Socket>(socket(family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

int SocketConnectStartTo(Socket s, const NetAddress& address, std::uint16_t portHost) {
    if (address.family != 6) {
        std::uint32_t v4;
        std::memcpy(&v4, address.bytes, 4);
        return SocketConnectStart(s, v4, portHost);
    }
    static const std::uint8_t kUnspecified[16] = {};
    if (std::memcmp(address.bytes, kUnspecified, 16) == 0) {
        WSASetLastError(WSAEADDRNOTAVAIL);
        return -1;
    }
    if (const int e = Seam(FaultCall::kConnect)) return Fail(e);
    if (SocketSetNonBlocking(s, true) != 0) return -1;
    const sockaddr_in6 in6 = MakeAddress6(address, portHost);
    if (connect(ToSocket(s), reinterpret_cast<const sockaddr*>(&in6), sizeof in6) == 0) return 1;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

namespace {

std::uint16_t PortOf(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}
std::uint16_t PortOf(const sockaddr_in6& address) {
    return ntohs(address.sin6_port);
}

// A socket listening on address, with the port it got in *boundPort. No
// SO_REUSEADDR: on Windows it would let another socket take the port.
template <typename Address>
Socket Listen(int family, const Address& address, std::uint16_t* boundPort) {
    const SOCKET s = socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kInvalidSocket;
    Address bound;
    int boundLength = sizeof bound;
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        listen(s, SOMAXCONN) == SOCKET_ERROR ||
        getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundLength) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        closesocket(s);
        WSASetLastError(error);
        return kInvalidSocket;
    }
    if (boundPort != nullptr) *boundPort = PortOf(bound);
    return static_cast<Socket>(s);
}

}  // namespace

Socket TcpListenIPv6(const NetAddress& address, std::uint16_t port, std::uint16_t* boundPort) {
    return Listen(AF_INET6, MakeAddress6(address, port), boundPort);
}

Socket TcpListenShared(const NetAddress&, std::uint16_t, std::uint16_t*) {
    WSASetLastError(WSAEOPNOTSUPP);
    return kInvalidSocket;
}

Socket TcpListen(std::uint32_t addressNet, std::uint16_t port, std::uint16_t* boundPort) {
    return Listen(AF_INET, MakeAddress(addressNet, port), boundPort);
}

Socket TcpListenLoopback(std::uint16_t port, std::uint16_t* boundPort) {
    return TcpListen(htonl(INADDR_LOOPBACK), port, boundPort);
}

Socket TcpListenLoopbackIPv6(std::uint16_t port, std::uint16_t* boundPort) {
    NetAddress loopback;
    loopback.family = 6;
    loopback.bytes[15] = 1;
    return TcpListenIPv6(loopback, port, boundPort);
}

Socket SocketAccept(Socket listener) {
    ShakePoint();
    return static_cast<Socket>(accept(ToSocket(listener), nullptr, nullptr));
}

int SocketSetAbortiveClose(Socket s) {
    if (const int e = Seam(FaultCall::kSetOption)) return Fail(e);
    linger option;
    option.l_onoff = 1;
    option.l_linger = 0;
    return Result(setsockopt(ToSocket(s), SOL_SOCKET, SO_LINGER,
                             reinterpret_cast<const char*>(&option), sizeof option));
}

int SocketSetReceiveBuffer(Socket s, int bytes) {
    return SetIntOption(s, SO_RCVBUF, bytes);
}

int SocketSetSendBuffer(Socket s, int bytes) {
    return SetIntOption(s, SO_SNDBUF, bytes);
}

// Windows has no per-process limit on open sockets.
std::size_t RaiseDescriptorLimit(std::size_t wanted) {
    return wanted;
}

namespace {

// WSAPoll over the watched sockets, with a loopback UDP socket, connected to
// itself, at index 0: a wake-up is a datagram to it. keys[i] and the index
// map follow the array; a removal moves the last entry into the hole.
struct Poller {
    SOCKET wake = INVALID_SOCKET;
    std::atomic<bool> wakePending{false};
    std::vector<WSAPOLLFD> polled;
    std::vector<std::uintptr_t> keys;
    std::unordered_map<SOCKET, std::size_t> index;
    std::size_t next = 1;  // where the next wait starts reporting, for fairness
};

SHORT PollEvents(bool wantRead, bool wantWrite) {
    return static_cast<SHORT>((wantRead ? POLLRDNORM : 0) | (wantWrite ? POLLWRNORM : 0));
}

SOCKET WakeSocket() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in address = MakeAddress(htonl(INADDR_LOOPBACK), 0);
    int length = sizeof address;
    u_long on = 1;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ioctlsocket(s, static_cast<long>(FIONBIO), &on) != 0) {
        const int error = WSAGetLastError();
        closesocket(s);
        WSASetLastError(error);
        return INVALID_SOCKET;
    }
    return s;
}

// The array index of a watched socket; false (with the error) otherwise.
bool Watched(Poller* p, Socket s, std::size_t* at) {
    if (p == nullptr) {
        WSASetLastError(WSAEINVAL);
        return false;
    }
    const auto found = p->index.find(ToSocket(s));
    if (found == p->index.end()) {
        WSASetLastError(WSAENOTSOCK);
        return false;
    }
    *at = found->second;
    return true;
}

}  // namespace

PollerHandle PollerCreate() {
    Poller* p = new (std::nothrow) Poller;
    if (p == nullptr) {
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    p->wake = WakeSocket();
    if (p->wake == INVALID_SOCKET) {
        delete p;
        return nullptr;
    }
    p->polled.push_back(WSAPOLLFD{p->wake, POLLRDNORM, 0});
    p->keys.push_back(0);
    return p;
}

int PollerAdd(PollerHandle handle, Socket s, std::uintptr_t key, bool wantRead, bool wantWrite) {
    Poller* p = static_cast<Poller*>(handle);
    if (p == nullptr || s == kInvalidSocket) {
        WSASetLastError(p == nullptr ? WSAEINVAL : WSAENOTSOCK);
        return -1;
    }
    if (p->index.count(ToSocket(s)) != 0) {
        WSASetLastError(WSAEALREADY);
        return -1;
    }
    p->index[ToSocket(s)] = p->polled.size();
    p->polled.push_back(WSAPOLLFD{ToSocket(s), PollEvents(wantRead, wantWrite), 0});
    p->keys.push_back(key);
    return 0;
}

int PollerModify(PollerHandle handle, Socket s, std::uintptr_t key, bool wantRead, bool wantWrite) {
    Poller* p = static_cast<Poller*>(handle);
    std::size_t at;
    if (!Watched(p, s, &at)) return -1;
    p->polled[at].events = PollEvents(wantRead, wantWrite);
    p->keys[at] = key;
    return 0;
}

int PollerRemove(PollerHandle handle, Socket s) {
    Poller* p = static_cast<Poller*>(handle);
    std::size_t at;
    if (!Watched(p, s, &at)) return -1;
    p->index.erase(ToSocket(s));
    const std::size_t last = p->polled.size() - 1;
    if (at != last) {
        p->polled[at] = p->polled[last];
        p->keys[at] = p->keys[last];
        p->index[p->polled[at].fd] = at;
    }
    p->polled.pop_back();
    p->keys.pop_back();
    return 0;
}

int PollerWait(PollerHandle handle, PollerEvent* events, int capacity, int timeoutMs, bool* woken) {
    Poller* p = static_cast<Poller*>(handle);
    *woken = false;
    if (p == nullptr || capacity <= 0) {
        WSASetLastError(WSAEINVAL);
        return -1;
    }
    // An entry that watches nothing may still come back with POLLHUP; it is
    // not reported.
    for (WSAPOLLFD& e : p->polled) e.revents = 0;
    const int ready = WSAPoll(p->polled.data(), static_cast<ULONG>(p->polled.size()), timeoutMs);
    if (ready == SOCKET_ERROR) return -1;
    if (ready == 0) return 0;
    if (p->polled[0].revents != 0) {
        // Drained first, then cleared (as on POSIX): a wake-up in between
        // sends nothing, and the caller looks at its work after this wait.
        char drain[16];
        while (recv(p->wake, drain, sizeof drain, 0) > 0) {
        }
        p->wakePending.store(false);
        *woken = true;
    }
    const std::size_t n = p->polled.size();
    const std::size_t start = p->next < n ? p->next : 1;
    int count = 0;
    for (std::size_t k = 0; k + 1 < n && count < capacity; ++k) {
        const std::size_t i = 1 + (start - 1 + k) % (n - 1);
        const WSAPOLLFD& e = p->polled[i];
        // Wine's WSAPoll also reports directions that were not asked for.
        const SHORT failed = POLLHUP | POLLERR | POLLNVAL;
        const SHORT revents = e.events == 0 ? 0 : e.revents & (e.events | failed);
        if (revents == 0) continue;
        PollerEvent& out = events[count++];
        out.key = p->keys[i];
        out.readable = (revents & (POLLRDNORM | failed)) != 0;
        out.writable = (revents & (POLLWRNORM | failed)) != 0;
        p->next = i + 1;
    }
    return count;
}

void PollerWake(PollerHandle handle) {
    Poller* p = static_cast<Poller*>(handle);
    if (p == nullptr || p->wakePending.exchange(true)) return;
    const char one = 1;
    send(p->wake, &one, 1, 0);
}

void PollerClose(PollerHandle handle) {
    Poller* p = static_cast<Poller*>(handle);
    if (p == nullptr) return;
    closesocket(p->wake);
    delete p;
}

}  // namespace plat
}  // namespace zf
