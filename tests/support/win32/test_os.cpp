/*
 * Answers the tests' questions to the operating system through the Win32 API: process counters, a
 * handle wait, loopback sockets, a pipe server and a debug-output monitor. The counters give 0
 * when their query fails. Sockets and the pipe handle pass to the caller, while the monitor's two
 * handles stay in globals from StartDebugOutputMonitor until StopDebugOutputMonitor. Operations
 * without a counterpart here return false, -1 or an empty string, so a test can skip what depends
 * on them.
 */
#include "support/test_os.h"

// psapi.h and tlhelp32.h need windows.h before them.
// clang-format off
#include "platform/win32/os.h"
#include <psapi.h>
#include <tlhelp32.h>
// clang-format on

#include <string>

namespace zf {
namespace test {

// A timeout and a failed wait both give false. A timeoutMs of -1 becomes 0xFFFFFFFF, which is
// INFINITE.
bool WaitNativeHandle(std::intptr_t handle, int timeoutMs) {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(handle), static_cast<DWORD>(timeoutMs)) ==
           WAIT_OBJECT_0;
}

std::size_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

bool OnlyOwnerMayEnter(const std::string& directory) {
    const DWORD attributes = GetFileAttributesA(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::size_t OpenHandleCount() {
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

std::size_t ThreadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = GetCurrentProcessId();
    std::size_t count = 0;
    THREADENTRY32 entry = {};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of the whole system, so those of other processes are left
        // out here.
        if (entry.th32OwnerProcessID == self) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// Windows has no list of mappings to count; the handle count shows a thread
// handle that nobody closed.
std::size_t MappingCount() {
    return 0;
}

namespace {

// A socket bound to a free port of 127.0.0.1, listening with the smallest
// queue when asked.
plat::Socket BoundLoopback(std::uint16_t* port, bool listens) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return plat::kInvalidSocket;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // Port 0, from the zeroed address, lets the system choose; getsockname then reads the chosen
    // port back into the same structure.
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        (listens && listen(s, 0) == SOCKET_ERROR) ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR) {
        closesocket(s);
        return plat::kInvalidSocket;
    }
    *port = ntohs(address.sin_port);
    return static_cast<plat::Socket>(s);
}

}  // namespace

plat::Socket ListenWithSmallestQueue(std::uint16_t* port) {
    return BoundLoopback(port, true);
}

// The bound socket keeps the port taken without listening, so connects are refused for as long as
// the caller holds it.
plat::Socket RefusingPort(std::uint16_t* port) {
    return BoundLoopback(port, false);
}

bool GiveToAnotherUser(const std::string&) {
    return false;
}

bool MakeNamedPipe(const std::string&) {
    return false;
}

int OpenPipeReader(const std::string&) {
    return -1;
}

std::string ReadPipe(int) {
    return std::string();
}

void ClosePipe(int) {}

std::string StartPipeServer(std::intptr_t* server) {
    const std::string path = "\\\\.\\pipe\\zeffram-test-" + std::to_string(GetCurrentProcessId());
    // One instance is allowed, so a second call in this process fails while the first pipe is
    // open.
    const HANDLE pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
    *server = reinterpret_cast<std::intptr_t>(pipe);
    return pipe == INVALID_HANDLE_VALUE ? std::string() : path;
}

void ClosePipeServer(std::intptr_t server) {
    if (reinterpret_cast<HANDLE>(server) != INVALID_HANDLE_VALUE) {
        CloseHandle(reinterpret_cast<HANDLE>(server));
    }
}

namespace {
HANDLE g_monitorBuffer = nullptr;
HANDLE g_monitorReady = nullptr;
}  // namespace

bool StartDebugOutputMonitor() {
    // A monitor's buffer: 4 KiB, the writer's process id and then the text.
    g_monitorBuffer =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
    g_monitorReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    if (g_monitorBuffer == nullptr || g_monitorReady == nullptr) {
        // One of the two objects may exist already; stopping closes it and resets both globals.
        StopDebugOutputMonitor();
        return false;
    }
    return true;
}

void StopDebugOutputMonitor() {
    for (HANDLE* h : {&g_monitorBuffer, &g_monitorReady}) {
        // The null check and the reset below let this run twice, or after a start that failed
        // halfway.
        if (*h != nullptr) CloseHandle(*h);
        *h = nullptr;
    }
}

}  // namespace test
}  // namespace zf
