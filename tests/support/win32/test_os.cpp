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

}  // namespace test
}  // namespace zf
