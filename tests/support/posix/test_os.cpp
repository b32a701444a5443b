#include "support/test_os.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zf {
namespace test {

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

int WaitSockets(std::vector<SocketReadiness>& sockets, int timeoutMs) {
    std::vector<pollfd> fds(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = static_cast<int>(sockets[i].socket);
        fds[i].events = static_cast<short>(POLLIN | (sockets[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int ready;
    do {
        ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
    } while (ready < 0 && errno == EINTR);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const short r = fds[i].revents;
        sockets[i].readable = (r & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
        sockets[i].writable = sockets[i].wantWrite && (r & (POLLOUT | POLLERR)) != 0;
    }
    return ready;
}

bool WaitNativeHandle(std::intptr_t handle, int timeoutMs) {
    pollfd entry{static_cast<int>(handle), POLLIN, 0};
    int r;
    while ((r = poll(&entry, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return r > 0 && (entry.revents & POLLIN) != 0;
}

std::size_t ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return got == 2 && page > 0 ? resident * static_cast<std::size_t>(page) : 0;
}

}  // namespace test
}  // namespace zf
