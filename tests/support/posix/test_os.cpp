#include "support/test_os.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::size_t OpenHandleCount() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    std::size_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

plat::Socket ListenWithSmallestQueue(std::uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return plat::kInvalidSocket;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 0) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return plat::kInvalidSocket;
    }
    *port = ntohs(address.sin_port);
    return static_cast<plat::Socket>(fd);
}

}  // namespace test
}  // namespace zf
