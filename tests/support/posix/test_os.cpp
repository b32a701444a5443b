/*
 * Measures the process through /proc, checks and changes file ownership, and makes the named pipes
 * and loopback sockets that tests need, all with plain POSIX calls. The measuring functions return
 * 0 when a figure cannot be had, so 0 is not a count to compare with. The pipe server and the
 * debug output monitor are stubs here.
 */
#include "support/test_os.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zf {
namespace test {

bool WaitNativeHandle(std::intptr_t handle, int timeoutMs) {
    pollfd entry{static_cast<int>(handle), POLLIN, 0};
    int r;
    // A signal restarts the wait with the full timeout, so the total can exceed timeoutMs.
    while ((r = poll(&entry, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return r > 0 && (entry.revents & POLLIN) != 0;
}

// statm counts in pages and its second number is the resident part: 2500 pages of 4096 bytes give
// 10240000.
std::size_t ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return got == 2 && page > 0 ? resident * static_cast<std::size_t>(page) : 0;
}

// The mask 077 covers the group's and others' bits: 0700 passes, while 0750 leaves 050 and fails.
bool OnlyOwnerMayEnter(const std::string& directory) {
    struct stat info;
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & 077) == 0;
}

namespace {

// Entries of a /proc directory, counting the descriptor that reads it; 0 when
// it cannot be read.
std::size_t ProcEntries(const char* path) {
    DIR* dir = opendir(path);
    if (dir == nullptr) return 0;
    std::size_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        // Skips the "." and ".." entries.
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

}  // namespace

std::size_t OpenHandleCount() {
    const std::size_t count = ProcEntries("/proc/self/fd");
    // With descriptors 0, 1 and 2 open, the listing shows 4 and the result is 3. The test for 0
    // keeps the unsigned subtraction from wrapping.
    return count == 0 ? 0 : count - 1;  // the directory's own descriptor
}

// One entry per thread, the caller's included.
std::size_t ThreadCount() {
    return ProcEntries("/proc/self/task");
}

// A sanitizer's runtime maps memory of its own as the process goes on (and
// reports a thread that nobody joined itself): there the count tells nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEFFRAM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEFFRAM_TEST_SANITIZED 1
#endif
#endif

std::size_t MappingCount() {
#if defined(ZEFFRAM_TEST_SANITIZED)
    return 0;
#else
    std::FILE* f = std::fopen("/proc/self/maps", "r");
    if (f == nullptr) return 0;
    std::size_t lines = 0;
    // An int, so that EOF stays distinct from every byte value. The file has one line per mapping.
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') ++lines;
    }
    std::fclose(f);
    return lines;
#endif
}

bool GiveToAnotherUser(const std::string& path) {
    const uid_t nobody = 65534;
    // Changing the owner takes root's rights; without them the file is left as it was.
    return geteuid() == 0 && chown(path.c_str(), nobody, nobody) == 0;
}

bool MakeNamedPipe(const std::string& path) {
    // Fails when the path already exists.
    return mkfifo(path.c_str(), 0600) == 0;
}

int OpenPipeReader(const std::string& path) {
    // O_NONBLOCK lets the open succeed before any writer has come.
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// With a reader from OpenPipeReader this takes what is there and returns: read gives 0 without a
// writer and -1 when an open pipe is empty.
std::string ReadPipe(int reader) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(reader, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

void ClosePipe(int reader) {
    close(reader);
}

std::string StartPipeServer(std::intptr_t* server) {
    *server = -1;
    return std::string();
}

void ClosePipeServer(std::intptr_t) {}

namespace {

// A socket bound to a free port of 127.0.0.1, listening with the smallest
// queue when asked.
plat::Socket BoundLoopback(std::uint16_t* port, bool listens) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return plat::kInvalidSocket;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 from the memset, so bind picks a free one and getsockname tells which.
    // *port is written only on success.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listens && listen(fd, 0) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return plat::kInvalidSocket;
    }
    *port = ntohs(address.sin_port);
    return static_cast<plat::Socket>(fd);
}

}  // namespace

// The caller owns the socket. Nothing accepts here, so connections stay in the queue until it is
// full.
plat::Socket ListenWithSmallestQueue(std::uint16_t* port) {
    return BoundLoopback(port, true);
}

// Bound but not listening, so connecting to the port is refused. The caller keeps the socket open
// meanwhile, which holds the port against other users.
plat::Socket RefusingPort(std::uint16_t* port) {
    return BoundLoopback(port, false);
}

bool StartDebugOutputMonitor() {
    return false;
}

void StopDebugOutputMonitor() {}

}  // namespace test
}  // namespace zf
