// The traffic log's file and debug output on POSIX. Thread-safe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace zf {
namespace plat {

namespace {

// Why the log may not be written to a file of this kind and owner (0: it
// may): the kinds that only the caller reads or that read nothing pass, a
// regular file and a FIFO only when the caller owns it. Anything else (a
// block device, a socket) is refused with EINVAL.
int Refusal(const struct stat& status) {
    if (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) {
        return status.st_uid == geteuid() ? 0 : EPERM;
    }
    return S_ISCHR(status.st_mode) ? 0 : EINVAL;
}

}  // namespace

// The log records raw traffic, so only its owner may read it: an existing
// file gets mode 0600 too, and a symbolic link in its place (which would make
// the library empty and write to a file of the link maker's choice) is
// refused. The file is emptied only once its mode is set, so that a refused
// file keeps its bytes. A file that another user owns (prepared in a shared
// folder, it would stay theirs to read) or that has a second hard link (its
// other name may be a file of someone else's choosing) is refused too, with
// errno EPERM or EMLINK.
// Besides regular files the log goes only to a FIFO of the caller's own (its
// reader is the caller's choice) and to a character device (a terminal,
// /dev/null): another user's FIFO, looked at before it is opened so that
// its reader is not even woken, gives EPERM, and any other kind EINVAL. The
// opening never blocks: a FIFO that nobody reads fails at once with ENXIO.
// Once open the file is written in blocking mode, so that no chunk is cut.
std::FILE* OpenLogFile(const char* path) {
    struct stat status;
    if (lstat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        if (const int refused = Refusal(status)) {
            errno = refused;
            return nullptr;
        }
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    int refused = 0;
    if (fstat(fd, &status) != 0) {
        refused = errno;
    } else {
        refused = Refusal(status);
        if (refused == 0 && S_ISREG(status.st_mode)) {
            if (status.st_nlink > 1) {
                refused = EMLINK;
            } else if (fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
                refused = errno;
            }
        }
    }
    const int flags = refused == 0 ? fcntl(fd, F_GETFL) : 0;
    if (refused == 0 && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        refused = errno;
    }
    if (refused != 0) {
        close(fd);
        errno = refused;
        return nullptr;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) close(fd);
    return stream;
}

bool CreatePrivateTempDirectory(const char* prefix, std::string* path) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = (folder != nullptr && *folder != '\0') ? folder : "/tmp";
    pattern += std::string("/") + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return false;  // mode 0700
    *path = name.data();
    return true;
}

std::FILE* StandardInputBinary() {
    return stdin;
}

// POSIX has no debugger output channel.
void DebugOutput(const zwchar*) {}

}  // namespace plat
}  // namespace zf
