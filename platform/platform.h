// The platform layer: the small vocabulary of OS services the library uses,
// with Windows semantics on every OS. platform/win32/ maps it onto Winsock 2
// and Win32; platform/posix/ implements it on POSIX. Nothing outside
// platform/ includes an OS header or asks which OS it runs on.
//
// Socket errors are Winsock numbers everywhere (kWsaWouldBlock ...); the
// POSIX layer translates errno in exactly one table. All functions are
// thread-safe unless stated otherwise.
#ifndef ZEFFRAM_PLATFORM_PLATFORM_H_
#define ZEFFRAM_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zeffram/export.h"

namespace zf {
namespace plat {

// ---- Sockets ----------------------------------------------------------------

typedef std::uintptr_t Socket;
const Socket kInvalidSocket = ~static_cast<Socket>(0);

// Winsock error numbers.
enum : int {
    kWsaOk = 0,
    kWsaInterrupted = 10004,     // WSAEINTR
    kWsaBadHandle = 10009,       // WSAEBADF
    kWsaAccess = 10013,          // WSAEACCES
    kWsaFault = 10014,           // WSAEFAULT
    kWsaInvalid = 10022,         // WSAEINVAL
    kWsaTooManyFiles = 10024,    // WSAEMFILE
    kWsaWouldBlock = 10035,      // WSAEWOULDBLOCK
    kWsaInProgress = 10036,      // WSAEINPROGRESS
    kWsaAlready = 10037,         // WSAEALREADY
    kWsaNotSocket = 10038,       // WSAENOTSOCK
    kWsaMessageSize = 10040,     // WSAEMSGSIZE
    kWsaAfNoSupport = 10047,     // WSAEAFNOSUPPORT
    kWsaAddrInUse = 10048,       // WSAEADDRINUSE
    kWsaAddrNotAvail = 10049,    // WSAEADDRNOTAVAIL
    kWsaNetDown = 10050,         // WSAENETDOWN
    kWsaNetUnreach = 10051,      // WSAENETUNREACH
    kWsaConnAborted = 10053,     // WSAECONNABORTED
    kWsaConnReset = 10054,       // WSAECONNRESET
    kWsaNoBufs = 10055,          // WSAENOBUFS
    kWsaIsConn = 10056,          // WSAEISCONN
    kWsaNotConn = 10057,         // WSAENOTCONN
    kWsaShutdown = 10058,        // WSAESHUTDOWN
    kWsaTimedOut = 10060,        // WSAETIMEDOUT
    kWsaConnRefused = 10061,     // WSAECONNREFUSED
    kWsaHostUnreach = 10065,     // WSAEHOSTUNREACH
    kWsaNotInitialised = 10093,  // WSANOTINITIALISED
    kWsaHostNotFound = 11001,    // WSAHOST_NOT_FOUND
};

// True for the codes of a non-blocking call that could not go on yet (would
// block, in progress): the socket is still sound and the call may be repeated.
inline bool Tolerated(int error) {
    return error == kWsaWouldBlock || error == kWsaInProgress;
}

// WSAStartup(0x0002). Returns false when it fails; otherwise *majorVersion
// is the major version the socket library offers for use.
bool NetStartup(int* majorVersion);
void NetCleanup();  // WSACleanup

// socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); kInvalidSocket on failure.
// Sending on the socket never raises SIGPIPE.
Socket TcpSocket();
// Blocking connect to an IPv4 address (network byte order) and port (host
// byte order). 0 on success, -1 on failure (LastSocketError tells why). As on
// Windows, the address 0.0.0.0 is refused with WSAEADDRNOTAVAIL (elsewhere it
// would reach this machine), and so is 255.255.255.255.
int SocketConnect(Socket s, std::uint32_t addressNet, std::uint16_t portHost);
// The same connect in steps, so that the caller can give up between them.
// SocketConnectStart puts the socket into non-blocking mode and starts the
// connect: 1 when it is connected already, 0 when the connect goes on, -1 on
// failure. SocketConnectWait waits up to timeoutMs (>= 0) for a connect that
// goes on: 1 connected, 0 not yet, -1 failed (LastSocketError: the connect's
// own error, such as WSAECONNREFUSED). The socket stays non-blocking.
int SocketConnectStart(Socket s, std::uint32_t addressNet, std::uint16_t portHost);
int SocketConnectWait(Socket s, int timeoutMs);
// send / recv with Winsock results: count, 0 (recv: peer closed), -1.
int SocketSend(Socket s, const void* data, int length);
int SocketRecv(Socket s, void* buffer, int length);
int SocketPeek(Socket s, void* buffer, int length);
// ioctlsocket FIONBIO. 0 or -1.
int SocketSetNonBlocking(Socket s, bool nonBlocking);
// TCP_NODELAY: a small send goes out at once instead of waiting for the
// acknowledgement of earlier data (Nagle's algorithm). 0 or -1.
int SocketSetNoDelay(Socket s, bool noDelay);
int SocketShutdownBoth(Socket s);  // shutdown(SD_BOTH): 0 or -1
// shutdown(SD_SEND): the peer gets an orderly close (FIN) behind the bytes
// already sent, and this side can still receive. 0 or -1.
int SocketShutdownSend(Socket s);
int SocketClose(Socket s);  // closesocket: 0 or -1
// WSAGetLastError(): the error of this thread's most recent failed call.
int LastSocketError();

// Readiness wait on one socket, for any descriptor value (no fixed-size
// descriptor sets). timeoutMs < 0 waits without limit. Returns 1 when the
// socket is readable and/or writable (flags set), 0 on time-out, -1 on
// failure (LastSocketError). A socket whose peer closed or reset counts as
// readable. Either flag pointer may be null, which leaves that direction
// out of the wait.
int WaitSocket(Socket s, bool* readable, bool* writable, int timeoutMs);

// gethostbyname: the first IPv4 address of a host name, network byte order.
// Thread-safe. False when the name does not resolve.
bool ResolveIPv4(const char* host, std::uint32_t* addressNet);
// inet_addr: a dotted IPv4 literal in network byte order, 0xFFFFFFFF
// (INADDR_NONE) for text that is not one.
std::uint32_t ParseIPv4(const char* text);

// An IPv4 or IPv6 address, for the connections that are not plain IPv4.
struct NetAddress {
    int family = 0;               // 4 or 6 (0: none)
    std::uint8_t bytes[16] = {};  // network byte order; IPv4 uses 4
    std::uint32_t scope = 0;      // IPv6 scope (zone) id
};
// A numeric IPv4 or IPv6 literal, as getaddrinfo with AI_NUMERICHOST takes
// it; false for anything else (a name, the empty text, null).
bool ParseAddress(const char* text, NetAddress* address);
// Every TCP address of a host name or literal, IPv4 and IPv6, in the
// resolver's order. 0, or the Winsock error: WSAHOST_NOT_FOUND when the name
// does not resolve (also for null), WSANOTINITIALISED before NetStartup.
int ResolveAll(const char* host, std::vector<NetAddress>* addresses);
// socket(AF_INET or AF_INET6, SOCK_STREAM, IPPROTO_TCP) for a family of
// NetAddress; as TcpSocket otherwise.
Socket TcpSocketFor(int family);
// SocketConnectStart to an address of either family. 0.0.0.0,
// 255.255.255.255 and :: are refused with WSAEADDRNOTAVAIL.
int SocketConnectStartTo(Socket s, const NetAddress& address, std::uint16_t portHost);
// TcpListen on an IPv6 address (IPv6 only, no mapped IPv4 clients).
Socket TcpListenIPv6(const NetAddress& address, std::uint16_t port, std::uint16_t* boundPort);
// TcpListenIPv6 on ::1 (the test fixtures of IPv6). kInvalidSocket when the
// system has no IPv6 loopback.
Socket TcpListenLoopbackIPv6(std::uint16_t port, std::uint16_t* boundPort);

// Listening side, for the tools and the test fixtures (the library itself
// never listens). Listens on an IPv4 address (network byte order) and port;
// port 0 picks a free one, *boundPort (may be null) tells which.
// kInvalidSocket on failure (LastSocketError: kWsaAddrInUse when the port is
// taken). On POSIX the address is reusable at once after a close (as on
// Windows without SO_REUSEADDR, where that is the default).
Socket TcpListen(std::uint32_t addressNet, std::uint16_t port, std::uint16_t* boundPort);
// TcpListen on 127.0.0.1.
Socket TcpListenLoopback(std::uint16_t port, std::uint16_t* boundPort);
Socket SocketAccept(Socket listener);
// Raises this process's limit of open descriptors (sockets included) towards
// wanted, as far as the hard limit allows. Returns the limit in force
// afterwards (0 when it cannot be read); Windows has no such limit and
// returns wanted.
std::size_t RaiseDescriptorLimit(std::size_t wanted);
// Makes close() send RST instead of FIN (SO_LINGER 0).
int SocketSetAbortiveClose(Socket s);
int SocketSetReceiveBuffer(Socket s, int bytes);  // SO_RCVBUF
int SocketSetSendBuffer(Socket s, int bytes);     // SO_SNDBUF

// ---- Threads and time -------------------------------------------------------

typedef unsigned long(ZEFFRAM_THREADPROC* ThreadProc)(void*);
typedef void* ThreadHandle;

// CreateThread. stackBytes is reserved exactly (0: the default size).
// Null on failure.
ThreadHandle ThreadCreate(ThreadProc proc, void* parameter, std::size_t stackBytes);
// WaitForSingleObject on a thread: true when the thread has ended within
// milliseconds (kWaitForever: no limit). May be called any number of times
// and from any thread until ThreadClose.
const std::uint32_t kWaitForever = 0xFFFFFFFFu;
bool ThreadWait(ThreadHandle thread, std::uint32_t milliseconds);
// CloseHandle: releases the handle; the thread, if still running, goes on.
void ThreadClose(ThreadHandle thread);
std::uint32_t CurrentThreadId();  // GetCurrentThreadId

// Unnamed mutex, not owned at creation. Recursive, like a Win32 mutex: the
// owning thread may lock it again and must unlock it as often.
typedef void* MutexHandle;
MutexHandle MutexCreate();  // null on failure
void MutexLock(MutexHandle m);
void MutexUnlock(MutexHandle m);
void MutexClose(MutexHandle m);

// Holds a mutex from construction to destruction. A null handle (a mutex that
// could not be made, and so guards nothing) is not locked.
class MutexHold {
  public:
    explicit MutexHold(MutexHandle m) : m_mutex(m) {
        if (m_mutex != nullptr) MutexLock(m_mutex);
    }
    ~MutexHold() {
        if (m_mutex != nullptr) MutexUnlock(m_mutex);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

  private:
    MutexHandle m_mutex;
};

// Manual-reset event, initially not set: the stop signal of a thread.
typedef void* EventHandle;
EventHandle EventCreate();  // null on failure
void EventSet(EventHandle e);
void EventReset(EventHandle e);
// True when the event is set (at once or within milliseconds).
bool EventWait(EventHandle e, std::uint32_t milliseconds);
void EventClose(EventHandle e);

// Manual-reset signal that a wait outside the library can take part in:
// on Windows an event object, on POSIX an eventfd that polls readable while
// the signal is set. Unlike EventHandle it holds an OS object (a descriptor
// on POSIX), so it is used only where such a wait is needed.
typedef void* SignalHandle;
SignalHandle SignalCreate();  // not set; null on failure
// Setting a set signal changes nothing, but each call is one system call:
// callers that set it often keep their own flag of whether it is needed.
void SignalSet(SignalHandle s);
void SignalReset(SignalHandle s);
// True when the signal is set (at once or within milliseconds).
bool SignalWait(SignalHandle s, std::uint32_t milliseconds);
// The OS object to wait on: the event HANDLE on Windows, the descriptor on
// POSIX (readable while set). Valid until SignalClose.
std::intptr_t SignalNativeHandle(SignalHandle s);
void SignalClose(SignalHandle s);

// Waits until the socket is readable or the signal is set, whichever comes
// first: the idle wait of a thread that serves one socket and is woken by
// other threads. POSIX polls the socket and the eventfd together; Windows
// selects the socket's FD_READ and FD_CLOSE events into an event object of
// its own (WSAEventSelect) and waits on it and the signal together
// (WSAWaitForMultipleEvents), then clears that selection again, so that the
// socket's mode can be changed afterwards. Readability counts as in
// WaitSocket (a closed or reset connection is readable). Only readability:
// Winsock records writability only after a send has failed, so a wait for it
// would miss a socket that is writable already.
// Blocks; timeoutMs < 0 waits without limit. Returns 1 when the socket is
// readable and/or the signal is set (the flags tell which; both may be),
// 0 on time-out, -1 on failure (LastSocketError). On Windows the socket is
// non-blocking afterwards, as WSAEventSelect leaves it. The signal is left
// as it is: the caller resets it.
// REQUIRES: no other thread selects events of this socket meanwhile.
int WaitSocketOrSignal(Socket s, SignalHandle signal, bool* readable, bool* signalled,
                       int timeoutMs);

// Readiness of many sockets at once (poll on POSIX, WSAPoll on Windows), for
// event loops. In each entry the caller sets socket and the wanted
// directions; an entry that wants neither is left out. On return readable
// and writable tell what is ready: a socket whose peer closed or reset, or
// that failed, counts as ready in each wanted direction (recv or send then
// reports it). wake (may be null) ends the wait early while it is set; it is
// not reset. timeoutMs < 0 waits without limit. Returns the number of ready
// entries, 0 on time-out or wake-up, -1 on failure (LastSocketError).
struct PollEntry {
    Socket socket;
    bool wantRead;
    bool wantWrite;
    bool readable;
    bool writable;
};
int PollSockets(PollEntry* entries, std::size_t count, SignalHandle wake, int timeoutMs);

// Sets s whenever the process is asked to stop (SIGINT or SIGTERM on POSIX;
// Ctrl+C, Ctrl+Break or closing the console on Windows) instead of ending
// the process, so that a tool can finish in order. Null restores the
// default handling. One signal per process: a later call replaces it.
// REQUIRES: s stays open until the handling is restored. False on failure.
bool SetStopRequestSignal(SignalHandle s);

void SleepMs(std::uint32_t milliseconds);  // Sleep
std::uint32_t TickCount();                 // GetTickCount: ms, wraps at 2^32

struct LocalTime {
    int hour, minute, second, millisecond;
};
LocalTime NowLocal();  // GetLocalTime

// ---- Memory -----------------------------------------------------------------

// Whole pages straight from the OS (mmap / VirtualAlloc), zero-filled and
// page-aligned, for large blocks whose pages are given back while the block
// stays in use. Null on failure. Pages count as resident only once touched.
void* PagesAllocate(std::size_t bytes);
// REQUIRES: block and bytes as PagesAllocate took and gave them.
void PagesFree(void* block, std::size_t bytes);
// Gives the whole pages that lie inside [begin, begin + bytes) back to the
// OS while the block stays usable: they stop counting as resident until they
// are written again, and their content is undefined until then (zero on
// POSIX). The partial pages at either end are left as they are. POSIX:
// madvise MADV_DONTNEED; Windows: VirtualAlloc MEM_RESET, then VirtualUnlock,
// which takes the pages out of the working set.
// REQUIRES: the range lies inside one PagesAllocate block or in the calling
// thread's own stack, and no thread reads or writes it meanwhile.
void PagesDiscard(void* begin, std::size_t bytes);

// ---- Text -----------------------------------------------------------------

// Code pages understood by the conversions. On POSIX the ANSI code page is
// UTF-8.
enum CodePage { kCodePageAnsi = 0, kCodePageUtf8 = 65001 };

// WideCharToMultiByte(cp, 0, src, units, dst, dstBytes, null, null) for
// units >= 0 (no terminator is added). dst null or dstBytes 0 asks for the
// size only. Returns the byte count, or 0 on failure (also when dst is too
// small). An unpaired surrogate becomes U+FFFD.
int WideToMultiByte(CodePage cp, const zwchar* src, int units, char* dst, int dstBytes);
// MultiByteToWideChar(cp, 0, src, bytes, dst, dstUnits) for bytes >= 0.
// Returns the unit count, or 0 on failure. Every malformed UTF-8 sequence
// becomes U+FFFD.
int MultiByteToWide(CodePage cp, const char* src, int bytes, zwchar* dst, int dstUnits);

// Length in code units before the NUL; 0 for null (the empty text).
std::size_t WideLength(const zwchar* text);
// iswdigit for one UTF-16 code unit.
bool WideIsDigit(zwchar unit);

// ---- Files and debug output ------------------------------------------------

// fopen(path, "wb"). On POSIX the file is owner-only (mode 0600, also when
// it existed with another mode), a symbolic link is refused instead of
// followed, and a file whose mode cannot be set, that another user owns
// (errno EPERM) or that has more than one hard link (EMLINK) is refused and
// left as it was. Of the other kinds of file only a FIFO that the caller
// owns (another user's: EPERM, and it is not opened) and a character device
// (a terminal, the null device) are taken; the rest gives EINVAL. Never
// blocks: a FIFO without a reader gives ENXIO at once. The stream writes in
// blocking mode. Windows: a plain fopen. Null on failure, with errno saying
// why.
std::FILE* OpenLogFile(const char* path);
// Creates a new directory with a unique name beginning with prefix in the
// system's temporary folder, that only the current user may enter (POSIX:
// mkdtemp, mode 0700; Windows: inside the user's own temporary folder). Its
// path in *path; false on failure. The caller removes it.
bool CreatePrivateTempDirectory(const char* prefix, std::string* path);
// Standard input as a binary stream (Windows otherwise turns "\r\n" into
// "\n" and stops at Ctrl+Z).
std::FILE* StandardInputBinary();
// Turns the echo of typed characters on standard input off or back on, so
// that a password being typed stays off the screen. False (nothing changed)
// when standard input is not a terminal (a console on Windows). While the
// echo is off, a signal that ends the process restores the terminal first
// (POSIX; a Windows console is the console's own).
bool SetInputEcho(bool echo);
// Whether standard input is a terminal (a console on Windows).
bool InputIsTerminal();
// OutputDebugStringW on Windows; nothing elsewhere.
void DebugOutput(const zwchar* line);
// Writes units code units of UTF-16 text to a stdio stream as the wide stdio
// functions do: on Windows fwprintf "%ls" (raw 2-byte units on a binary
// stream); elsewhere the text as UTF-8 (an unpaired surrogate becomes
// U+FFFD). REQUIRES: no unit is 0; a caller writing one text in pieces does
// not split a surrogate pair.
void WriteWideText(std::FILE* stream, const zwchar* text, std::size_t units);

}  // namespace plat
}  // namespace zf

#endif  // ZEFFRAM_PLATFORM_PLATFORM_H_
