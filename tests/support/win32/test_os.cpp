#include "support/test_os.h"

// psapi.h needs windows.h before it.
// clang-format off
#include "platform/win32/os.h"
#include <psapi.h>
// clang-format on

namespace zf {
namespace test {

// Windows has no per-process limit on open sockets.
std::size_t RaiseDescriptorLimit(std::size_t wanted) {
    return wanted;
}

int WaitSockets(std::vector<SocketReadiness>& sockets, int timeoutMs) {
    std::vector<WSAPOLLFD> fds(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = static_cast<SOCKET>(sockets[i].socket);
        fds[i].events = static_cast<short>(POLLRDNORM | (sockets[i].wantWrite ? POLLWRNORM : 0));
        fds[i].revents = 0;
    }
    const int ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const short r = fds[i].revents;
        sockets[i].readable = (r & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
        sockets[i].writable = sockets[i].wantWrite && (r & (POLLWRNORM | POLLERR)) != 0;
    }
    return ready == SOCKET_ERROR ? -1 : ready;
}

bool WaitNativeHandle(std::intptr_t handle, int timeoutMs) {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(handle),
                               static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

std::size_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

std::size_t OpenHandleCount() {
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

plat::Socket ListenWithSmallestQueue(std::uint16_t* port) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return plat::kInvalidSocket;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        listen(s, 0) == SOCKET_ERROR ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR) {
        closesocket(s);
        return plat::kInvalidSocket;
    }
    *port = ntohs(address.sin_port);
    return static_cast<plat::Socket>(s);
}

}  // namespace test
}  // namespace zf
