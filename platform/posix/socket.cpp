// Sockets on POSIX with Winsock results: descriptors stand in for SOCKET
// handles, and every failure is reported through LastSocketError() as the
// Winsock number that Windows gives for the same condition. Thread-safe; the
// last error is kept per thread.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/epoll.h>
#include <sys/eventfd.h>
#endif
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "platform/faults.h"
#include "platform/platform.h"

namespace zf {
namespace plat {
namespace {

thread_local int tLastSocketError = kWsaOk;

// NetStartup calls not yet ended by NetCleanup: socket calls outside them
// fail with WSANOTINITIALISED, as Winsock's do, so that a program that forgot
// to start the library fails here as it would on Windows.
std::atomic<int> gStartups{0};

// errno -> Winsock. Winsock has no EPIPE: Linux reports it for a send after
// the peer reset the connection (once the reset itself was reported), where
// Windows keeps reporting WSAECONNRESET, so EPIPE maps to that. (A send after
// this side's own shutdown gets EPIPE too; Windows says WSAESHUTDOWN there,
// but the library closes a socket right after shutting it down.) EBADF maps
// to WSAENOTSOCK, which Winsock reports for a closed socket handle.
struct ErrnoMapping {
    int errnoValue;
    int wsaError;
};
const ErrnoMapping kErrnoToWsa[] = {
    {EINTR, kWsaInterrupted},
    {EBADF, kWsaNotSocket},
    {ENOTSOCK, kWsaNotSocket},
    {EACCES, kWsaAccess},
    {EPERM, kWsaAccess},
    {EFAULT, kWsaFault},
    {EINVAL, kWsaInvalid},
    {EMFILE, kWsaTooManyFiles},
    {ENFILE, kWsaTooManyFiles},
    {EWOULDBLOCK, kWsaWouldBlock},
#if EAGAIN != EWOULDBLOCK
    {EAGAIN, kWsaWouldBlock},
#endif
    {EINPROGRESS, kWsaInProgress},
    {EALREADY, kWsaAlready},
    {EDESTADDRREQ, 10039},  // WSAEDESTADDRREQ
    {EMSGSIZE, kWsaMessageSize},
    {EPROTOTYPE, 10041},       // WSAEPROTOTYPE
    {ENOPROTOOPT, 10042},      // WSAENOPROTOOPT
    {EPROTONOSUPPORT, 10043},  // WSAEPROTONOSUPPORT
    {ESOCKTNOSUPPORT, 10044},  // WSAESOCKTNOSUPPORT
    {EOPNOTSUPP, kWsaOpNotSupported},
    {EPFNOSUPPORT, 10046},  // WSAEPFNOSUPPORT
    {EAFNOSUPPORT, kWsaAfNoSupport},
    {EADDRINUSE, kWsaAddrInUse},
    {EADDRNOTAVAIL, kWsaAddrNotAvail},
    {ENETDOWN, kWsaNetDown},
    {ENETUNREACH, kWsaNetUnreach},
    {ENETRESET, 10052},  // WSAENETRESET
    {ECONNABORTED, kWsaConnAborted},
    {ECONNRESET, kWsaConnReset},
    {EPIPE, kWsaConnReset},
    {ENOBUFS, kWsaNoBufs},
    {ENOMEM, kWsaNoBufs},
    {EISCONN, kWsaIsConn},
    {ENOTCONN, kWsaNotConn},
    {ESHUTDOWN, kWsaShutdown},
    {ETIMEDOUT, kWsaTimedOut},
    {ECONNREFUSED, kWsaConnRefused},
    {EHOSTDOWN, 10064},  // WSAEHOSTDOWN
    {EHOSTUNREACH, kWsaHostUnreach},
};

// Errors without a Winsock counterpart are reported as a failed network
// subsystem, which no caller retries.
int WsaFromErrno(int errnoValue) {
    for (const ErrnoMapping& m : kErrnoToWsa) {
        if (m.errnoValue == errnoValue) return m.wsaError;
    }
    return kWsaNetDown;
}

// Records errno as this thread's last socket error and returns -1.
int FailFromErrno() {
    tLastSocketError = WsaFromErrno(errno);
    return -1;
}

int Fail(int wsaError) {
    tLastSocketError = wsaError;
    return -1;
}

// False, with WSANOTINITIALISED, outside NetStartup and NetCleanup.
bool Started() {
    if (gStartups.load(std::memory_order_relaxed) > 0) return true;
    Fail(kWsaNotInitialised);
    return false;
}

// Descriptor of a socket handle; false (with WSAENOTSOCK) for a value that
// can be no descriptor, such as kInvalidSocket.
bool ToFd(Socket s, int* fd) {
    if (s > static_cast<Socket>(INT_MAX)) {
        Fail(kWsaNotSocket);
        return false;
    }
    *fd = static_cast<int>(s);
    return true;
}

Socket ToSocket(int fd) {
    return static_cast<Socket>(fd);
}

#if defined(SOCK_CLOEXEC)
const int kCloseOnExecType = SOCK_CLOEXEC;
#else
const int kCloseOnExecType = 0;
#endif

// Per-descriptor options every socket of the layer carries: close-on-exec
// (unless it was set atomically at creation) and no SIGPIPE on send where
// the flag lives on the descriptor.
int PrepareDescriptor(int fd, bool closeOnExecSet) {
    if (!closeOnExecSet && fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return -1;
#if defined(SO_NOSIGPIPE)
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0) return -1;
#endif
    return 0;
}

// Applies PrepareDescriptor to a new descriptor; on failure closes it and
// records the error. Returns the descriptor or -1.
int Adopt(int fd, bool closeOnExecSet) {
    if (fd < 0) return FailFromErrno();
    if (PrepareDescriptor(fd, closeOnExecSet) != 0) {
        const int error = errno;
        close(fd);
        return Fail(WsaFromErrno(error));
    }
    return fd;
}

int NewTcpDescriptor(int family = AF_INET) {
    if (!Started()) return -1;
    if (const int e = Seam(FaultCall::kSocket)) return Fail(e);
    return Adopt(socket(family, SOCK_STREAM | kCloseOnExecType, IPPROTO_TCP),
                 kCloseOnExecType != 0);
}

sockaddr_in MakeAddress(std::uint32_t addressNet, std::uint16_t portHost) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(portHost);
    address.sin_addr.s_addr = addressNet;
    return address;
}

#if defined(MSG_NOSIGNAL)
const int kSendFlags = MSG_NOSIGNAL;
#else
const int kSendFlags = 0;  // SO_NOSIGPIPE is set on the descriptor instead
#endif

// The outcome of a connect whose socket has become writable: 0 connected,
// -1 with the connect's own error.
int ConnectOutcome(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return FailFromErrno();
    if (error != 0) return Fail(WsaFromErrno(error));
    return 0;
}

// poll() that resumes after a signal with the time that is left. The ready
// count, or -1 with the error recorded.
int PollRetrying(pollfd* entries, std::size_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int waitMs = timeoutMs < 0 ? -1 : timeoutMs;
    for (;;) {
        const int ready = poll(entries, static_cast<nfds_t>(count), waitMs);
        if (ready >= 0) return ready;
        if (errno != EINTR) return FailFromErrno();
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
    }
}

// Starts a connect. On Linux a connect to 0.0.0.0 reaches this machine;
// Windows refuses it, and so does this layer, so that an address left empty
// can never reach a local listener; 255.255.255.255, what a text that is no
// address parses to, is refused alike. 0 connected, -1 failed (errno kept
// for the caller when it is a connect in progress or interrupted).
int StartConnect(int fd, std::uint32_t addressNet, std::uint16_t portHost) {
    if (addressNet == htonl(INADDR_ANY) || addressNet == htonl(INADDR_BROADCAST)) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    const sockaddr_in address = MakeAddress(addressNet, portHost);
    return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int SetIntOption(Socket s, int level, int name, int value) {
    if (const int e = Seam(FaultCall::kSetOption)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    if (setsockopt(fd, level, name, &value, sizeof value) != 0) return FailFromErrno();
    return 0;
}

// A closed or failed connection is readable (recv reports it), as select()
// has it.
bool ReadableEvents(short revents) {
    return (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// WaitSocket without its seam, for the layer's own waits inside a call.
int WaitOne(Socket s, bool* readable, bool* writable, int timeoutMs) {
    if (readable != nullptr) *readable = false;
    if (writable != nullptr) *writable = false;
    int fd;
    if (!ToFd(s, &fd)) return -1;
    // select() with no descriptor set at all fails with WSAEINVAL.
    if (readable == nullptr && writable == nullptr) return Fail(kWsaInvalid);

    pollfd p = {fd, 0, 0};
    if (readable != nullptr) p.events = static_cast<short>(p.events | POLLIN);
    if (writable != nullptr) p.events = static_cast<short>(p.events | POLLOUT);

    const int ready = PollRetrying(&p, 1, timeoutMs);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    if ((p.revents & POLLNVAL) != 0) return Fail(kWsaNotSocket);

    // A failed connection is writable too, when asked (send reports it).
    const bool canRead = ReadableEvents(p.revents);
    const bool canWrite = (p.revents & (POLLOUT | POLLERR)) != 0;
    if (readable != nullptr) *readable = canRead;
    if (writable != nullptr) *writable = canWrite;
    return (readable != nullptr && canRead) || (writable != nullptr && canWrite) ? 1 : 0;
}

}  // namespace

bool NetStartup(int* majorVersion) {
    gStartups.fetch_add(1);
    *majorVersion = 2;
    return true;
}

void NetCleanup() {
    int n = gStartups.load();
    while (n > 0 && !gStartups.compare_exchange_weak(n, n - 1)) {
    }
}

Socket TcpSocket() {
    const int fd = NewTcpDescriptor();
    return fd < 0 ? kInvalidSocket : ToSocket(fd);
}

int SocketConnect(Socket s, std::uint32_t addressNet, std::uint16_t portHost) {
    if (!Started()) return -1;
    if (const int e = Seam(FaultCall::kConnect)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    if (StartConnect(fd, addressNet, portHost) == 0) return 0;
    if (errno != EINTR) return FailFromErrno();
    // An interrupted connect goes on in the background; wait for its
    // outcome as a blocking connect would have.
    bool writable = false;
    if (WaitOne(s, nullptr, &writable, -1) < 0) return -1;
    return ConnectOutcome(fd);
}

int SocketConnectStart(Socket s, std::uint32_t addressNet, std::uint16_t portHost) {
    if (!Started()) return -1;
    if (const int e = Seam(FaultCall::kConnect)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    if (SocketSetNonBlocking(s, true) != 0) return -1;
    if (StartConnect(fd, addressNet, portHost) == 0) return 1;
    return errno == EINPROGRESS || errno == EINTR ? 0 : FailFromErrno();
}

int SocketConnectWait(Socket s, int timeoutMs) {
    if (const int e = Seam(FaultCall::kConnectWait)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    bool writable = false;
    const int ready = WaitOne(s, nullptr, &writable, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready <= 0) return ready;
    return ConnectOutcome(fd) == 0 ? 1 : -1;
}

int SocketSend(Socket s, const void* data, int length) {
    if (!Started()) return -1;
    if (const int e = Seam(FaultCall::kSend)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    if (length < 0) return Fail(kWsaInvalid);
    ssize_t sent;
    do {
        sent = send(fd, data, static_cast<std::size_t>(length), kSendFlags);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? FailFromErrno() : static_cast<int>(sent);
}

int SocketSendTwo(Socket s, const void* first, int firstLength, const void* second,
                  int secondLength) {
    if (!Started()) return -1;
    int fd;
    if (!ToFd(s, &fd)) return -1;
    if (firstLength < 0 || secondLength < 0) return Fail(kWsaInvalid);
    iovec blocks[2];
    blocks[0].iov_base = const_cast<void*>(first);
    blocks[0].iov_len = static_cast<std::size_t>(firstLength);
    blocks[1].iov_base = const_cast<void*>(second);
    blocks[1].iov_len = static_cast<std::size_t>(secondLength);
    msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_iov = blocks;
    message.msg_iovlen = 2;
    ssize_t sent;
    do {
        sent = sendmsg(fd, &message, kSendFlags);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? FailFromErrno() : static_cast<int>(sent);
}

namespace {

int Receive(Socket s, void* buffer, int length, int flags) {
    if (!Started()) return -1;
    int fd;
    if (!ToFd(s, &fd)) return -1;
    if (length < 0) return Fail(kWsaInvalid);
    ssize_t received;
    do {
        received = recv(fd, buffer, static_cast<std::size_t>(length), flags);
    } while (received < 0 && errno == EINTR);
    return received < 0 ? FailFromErrno() : static_cast<int>(received);
}

}  // namespace

int SocketRecv(Socket s, void* buffer, int length) {
    if (const int e = Seam(FaultCall::kRecv)) return Fail(e);
    return Receive(s, buffer, length, 0);
}

int SocketPeek(Socket s, void* buffer, int length) {
    if (const int e = Seam(FaultCall::kPeek)) return Fail(e);
    return Receive(s, buffer, length, MSG_PEEK);
}

int SocketSetNonBlocking(Socket s, bool nonBlocking) {
    if (const int e = Seam(FaultCall::kSetOption)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return FailFromErrno();
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && fcntl(fd, F_SETFL, wanted) != 0) return FailFromErrno();
    return 0;
}

int SocketShutdownBoth(Socket s) {
    if (const int e = Seam(FaultCall::kShutdown)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    return shutdown(fd, SHUT_RDWR) == 0 ? 0 : FailFromErrno();
}

int SocketShutdownSend(Socket s) {
    if (const int e = Seam(FaultCall::kShutdown)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    return shutdown(fd, SHUT_WR) == 0 ? 0 : FailFromErrno();
}

// close() is not retried on EINTR: the descriptor is released either way,
// also when a fault is injected.
int SocketClose(Socket s) {
    int fd;
    if (!ToFd(s, &fd)) return -1;
    const int closed = close(fd) == 0 ? 0 : FailFromErrno();
    if (const int e = Seam(FaultCall::kClose)) return Fail(e);
    return closed;
}

int LastSocketError() {
    return tLastSocketError;
}

int WaitSocket(Socket s, bool* readable, bool* writable, int timeoutMs) {
    if (const int e = Seam(FaultCall::kWait)) {
        if (readable != nullptr) *readable = false;
        if (writable != nullptr) *writable = false;
        return Fail(e);
    }
    return WaitOne(s, readable, writable, timeoutMs);
}

// The signal's eventfd polls readable while the signal is set.
int WaitSocketOrSignal(Socket s, SignalHandle signal, bool* readable, bool* signalled,
                       int timeoutMs) {
    *readable = false;
    *signalled = false;
    if (const int e = Seam(FaultCall::kWait)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    pollfd entries[2] = {{fd, POLLIN, 0},
                         {static_cast<int>(SignalNativeHandle(signal)), POLLIN, 0}};
    const int ready = PollRetrying(entries, 2, timeoutMs);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    if (((entries[0].revents | entries[1].revents) & POLLNVAL) != 0) {
        return Fail(kWsaNotSocket);
    }
    *readable = ReadableEvents(entries[0].revents);
    *signalled = (entries[1].revents & POLLIN) != 0;
    return 1;
}

int PollSockets(PollEntry* entries, std::size_t count, SignalHandle wake, int timeoutMs) {
    if (const int e = Seam(FaultCall::kWait)) return Fail(e);
    // One array per thread, reused: an event loop polls thousands of sockets
    // many times a second.
    thread_local std::vector<pollfd> polled;
    polled.resize(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        PollEntry& e = entries[i];
        e.readable = e.writable = false;
        int fd = -1;  // poll skips negative descriptors
        if ((e.wantRead || e.wantWrite) && !ToFd(e.socket, &fd)) return -1;
        short events = 0;
        if (e.wantRead) events = static_cast<short>(events | POLLIN);
        if (e.wantWrite) events = static_cast<short>(events | POLLOUT);
        polled[i] = {fd, events, 0};
    }
    polled[count] = {wake != nullptr ? static_cast<int>(SignalNativeHandle(wake)) : -1, POLLIN, 0};

    if (PollRetrying(polled.data(), count + 1, timeoutMs) < 0) return -1;
    int readyEntries = 0;
    for (std::size_t i = 0; i < count; ++i) {
        PollEntry& e = entries[i];
        const short revents = polled[i].revents;
        const bool failed = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        e.readable = e.wantRead && ((revents & POLLIN) != 0 || failed);
        e.writable = e.wantWrite && ((revents & POLLOUT) != 0 || failed);
        if (e.readable || e.writable) ++readyEntries;
    }
    return readyEntries;
}

bool ResolveIPv4(const char* host, std::uint32_t* addressNet) {
    if (host == nullptr || !Started()) return false;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            sockaddr_in address;
            std::memcpy(&address, a->ai_addr, sizeof address);
            *addressNet = address.sin_addr.s_addr;
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

std::uint32_t ParseIPv4(const char* text) {
    return text == nullptr ? static_cast<std::uint32_t>(INADDR_NONE) : inet_addr(text);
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

// getaddrinfo for TCP with the given flags: 0, or the Winsock error. A
// numeric parse (AI_NUMERICHOST) looks nothing up and needs no start-up.
int Lookup(const char* host, int flags, std::vector<NetAddress>* addresses) {
    if (flags != AI_NUMERICHOST && !Started()) return kWsaNotInitialised;
    if (host == nullptr) return kWsaHostNotFound;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0) return kWsaHostNotFound;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        NetAddress address;
        if (a->ai_addr != nullptr && FromSockaddr(a->ai_addr, &address)) {
            addresses->push_back(address);
        }
    }
    freeaddrinfo(found);
    return addresses->empty() ? kWsaHostNotFound : 0;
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
    const int fd = NewTcpDescriptor(family == 6 ? AF_INET6 : AF_INET);
    return fd < 0 ? kInvalidSocket : ToSocket(fd);
}

int SocketConnectStartTo(Socket s, const NetAddress& address, std::uint16_t portHost) {
    if (address.family != 6) {
        std::uint32_t v4;
        std::memcpy(&v4, address.bytes, 4);
        return SocketConnectStart(s, v4, portHost);
    }
    if (!Started()) return -1;
    int fd;
    if (!ToFd(s, &fd)) return -1;
    static const std::uint8_t kUnspecified[16] = {};
    if (std::memcmp(address.bytes, kUnspecified, 16) == 0) return Fail(kWsaAddrNotAvail);
    if (const int e = Seam(FaultCall::kConnect)) return Fail(e);
    if (SocketSetNonBlocking(s, true) != 0) return -1;
    const sockaddr_in6 in6 = MakeAddress6(address, portHost);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&in6), sizeof in6) == 0) return 1;
    return errno == EINPROGRESS || errno == EINTR ? 0 : FailFromErrno();
}

namespace {

std::uint16_t PortOf(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}
std::uint16_t PortOf(const sockaddr_in6& address) {
    return ntohs(address.sin6_port);
}

// A socket listening on address (SO_REUSEADDR; an IPv6 one takes IPv6 alone),
// with the port it got in *boundPort.
template <typename Address>
Socket Listen(int family, const Address& address, std::uint16_t* boundPort,
              bool sharePort = false) {
    const int fd = NewTcpDescriptor(family);
    if (fd < 0) return kInvalidSocket;
    Address bound;
    socklen_t boundLength = sizeof bound;
    int on = 1;
#if defined(SO_REUSEPORT)
    if (sharePort && setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
        const int error = errno;
        close(fd);
        Fail(WsaFromErrno(error));
        return kInvalidSocket;
    }
#else
    if (sharePort) {
        close(fd);
        Fail(kWsaOpNotSupported);
        return kInvalidSocket;
    }
#endif
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        const int error = errno;
        close(fd);
        Fail(WsaFromErrno(error));
        return kInvalidSocket;
    }
    if (boundPort != nullptr) *boundPort = PortOf(bound);
    return ToSocket(fd);
}

}  // namespace

Socket TcpListenIPv6(const NetAddress& address, std::uint16_t port, std::uint16_t* boundPort) {
    return Listen(AF_INET6, MakeAddress6(address, port), boundPort);
}

Socket TcpListen(std::uint32_t addressNet, std::uint16_t port, std::uint16_t* boundPort) {
    return Listen(AF_INET, MakeAddress(addressNet, port), boundPort);
}

Socket TcpListenShared(const NetAddress& address, std::uint16_t port, std::uint16_t* boundPort) {
    if (address.family == 6) return Listen(AF_INET6, MakeAddress6(address, port), boundPort, true);
    std::uint32_t addressNet;
    std::memcpy(&addressNet, address.bytes, 4);
    return Listen(AF_INET, MakeAddress(addressNet, port), boundPort, true);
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
    if (!Started()) return kInvalidSocket;
    int fd;
    if (!ToFd(listener, &fd)) return kInvalidSocket;
#if defined(__linux__)
    const bool closeOnExecSet = true;
#else
    const bool closeOnExecSet = false;
#endif
    int accepted;
    do {
#if defined(__linux__)
        accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
#else
        accepted = accept(fd, nullptr, nullptr);
#endif
    } while (accepted < 0 && errno == EINTR);
    accepted = Adopt(accepted, closeOnExecSet);
    return accepted < 0 ? kInvalidSocket : ToSocket(accepted);
}

int SocketSetAbortiveClose(Socket s) {
    if (const int e = Seam(FaultCall::kSetOption)) return Fail(e);
    int fd;
    if (!ToFd(s, &fd)) return -1;
    linger option;
    option.l_onoff = 1;
    option.l_linger = 0;
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option) == 0 ? 0 : FailFromErrno();
}

int SocketSetNoDelay(Socket s, bool noDelay) {
    return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, noDelay ? 1 : 0);
}

int SocketSetReceiveBuffer(Socket s, int bytes) {
    return SetIntOption(s, SOL_SOCKET, SO_RCVBUF, bytes);
}

int SocketSetSendBuffer(Socket s, int bytes) {
    return SetIntOption(s, SOL_SOCKET, SO_SNDBUF, bytes);
}

std::size_t RaiseDescriptorLimit(std::size_t wanted) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t want = static_cast<rlim_t>(wanted);
    if (limit.rlim_cur < want) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= want ? want : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0 && getrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 0;
        }
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

#if defined(__linux__)

namespace {

// An epoll instance and the eventfd that wakes it. wakePending keeps the
// wake-ups that come while one is on its way to a single write. The eventfd
// is watched edge-triggered and never read: each write is an edge (the
// eventfd signals its waiters on every write), so a wait reports every write
// made since the one before, and the counter, one up per write, would take
// centuries to reach the bound at which a write blocks.
struct Poller {
    int epoll = -1;
    int wake = -1;
    std::atomic<bool> wakePending{false};
    std::vector<epoll_event> ready;
};

// The key of the eventfd's registration: no socket's (a key is the caller's,
// usually a pointer, and never all ones).
const std::uint64_t kWakeKey = ~static_cast<std::uint64_t>(0);

int PollerControl(PollerHandle p, int op, Socket s, std::uintptr_t key, bool wantRead,
                  bool wantWrite) {
    int fd;
    if (p == nullptr) return Fail(kWsaInvalid);
    if (!ToFd(s, &fd)) return -1;
    epoll_event e;
    std::memset(&e, 0, sizeof e);
    e.events = (wantRead ? EPOLLIN : 0u) | (wantWrite ? EPOLLOUT : 0u);
    e.data.u64 = key;
    if (epoll_ctl(static_cast<Poller*>(p)->epoll, op, fd, &e) != 0) {
        return Fail(errno == EEXIST ? kWsaAlready : WsaFromErrno(errno));
    }
    return 0;
}

}  // namespace

PollerHandle PollerCreate() {
    Poller* p = new (std::nothrow) Poller;
    if (p == nullptr) {
        Fail(kWsaNoBufs);
        return nullptr;
    }
    p->epoll = epoll_create1(EPOLL_CLOEXEC);
    p->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event e;
    std::memset(&e, 0, sizeof e);
    e.events = EPOLLIN | EPOLLET;
    e.data.u64 = kWakeKey;
    if (p->epoll < 0 || p->wake < 0 || epoll_ctl(p->epoll, EPOLL_CTL_ADD, p->wake, &e) != 0) {
        FailFromErrno();
        PollerClose(p);
        return nullptr;
    }
    return p;
}

int PollerAdd(PollerHandle p, Socket s, std::uintptr_t key, bool wantRead, bool wantWrite) {
    return PollerControl(p, EPOLL_CTL_ADD, s, key, wantRead, wantWrite);
}

int PollerModify(PollerHandle p, Socket s, std::uintptr_t key, bool wantRead, bool wantWrite) {
    return PollerControl(p, EPOLL_CTL_MOD, s, key, wantRead, wantWrite);
}

int PollerRemove(PollerHandle p, Socket s) {
    return PollerControl(p, EPOLL_CTL_DEL, s, 0, false, false);
}

int PollerWait(PollerHandle handle, PollerEvent* events, int capacity, int timeoutMs, bool* woken) {
    Poller* p = static_cast<Poller*>(handle);
    *woken = false;
    if (p == nullptr || capacity <= 0) return Fail(kWsaInvalid);
    // One more than asked for: the eventfd may take a place.
    p->ready.resize(static_cast<std::size_t>(capacity) + 1);
    int n;
    do {
        n = epoll_wait(p->epoll, p->ready.data(), capacity + 1, timeoutMs);
        // A signal ends the wait early; the caller's timers tell whether
        // the time is up, so no retry with the rest is needed.
    } while (n < 0 && errno == EINTR && timeoutMs < 0);
    if (n < 0) return errno == EINTR ? 0 : FailFromErrno();
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const epoll_event& e = p->ready[static_cast<std::size_t>(i)];
        if (e.data.u64 == kWakeKey) {
            // Cleared once the write has been reported: a wake-up that came
            // before this wrote nothing, but the caller looks at its work
            // after this wait anyway; one after the store writes, and that
            // edge ends the next wait.
            p->wakePending.store(false);
            *woken = true;
            continue;
        }
        if (count == capacity) continue;  // ready again at the next wait
        const bool failed = (e.events & (EPOLLHUP | EPOLLERR)) != 0;
        PollerEvent& out = events[count++];
        out.key = static_cast<std::uintptr_t>(e.data.u64);
        out.readable = (e.events & EPOLLIN) != 0 || failed;
        out.writable = (e.events & EPOLLOUT) != 0 || failed;
    }
    return count;
}

void PollerWake(PollerHandle handle) {
    Poller* p = static_cast<Poller*>(handle);
    if (p == nullptr || p->wakePending.exchange(true)) return;
    const std::uint64_t one = 1;
    while (write(p->wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void PollerClose(PollerHandle handle) {
    Poller* p = static_cast<Poller*>(handle);
    if (p == nullptr) return;
    if (p->epoll >= 0) close(p->epoll);
    if (p->wake >= 0) close(p->wake);
    delete p;
}

#endif  // __linux__

}  // namespace plat
}  // namespace zf
