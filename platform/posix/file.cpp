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

// The log records raw traffic, so only its owner may read it: an existing
// file gets mode 0600 too, and a symbolic link in its place (which would make
// the library empty and write to a file of the link maker's choice) is
// refused. The file is emptied only once its mode is set, so that a refused
// file keeps its bytes. Only regular files get the mode: a device such as
// /dev/null stays as it is. A file that another user owns (prepared in a
// shared folder, it would stay theirs to read) or that has a second hard link
// (its other name may be a file of someone else's choosing) is refused too,
// with errno EPERM or EMLINK.
std::FILE* OpenLogFile(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat status;
    int refused = 0;
    if (fstat(fd, &status) != 0) {
        refused = errno;
    } else if (S_ISREG(status.st_mode)) {
        if (status.st_uid != geteuid()) {
            refused = EPERM;
        } else if (status.st_nlink > 1) {
            refused = EMLINK;
        } else if (fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
            refused = errno;
        }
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

bool DebugOutputListened() {
    return false;
}

}  // namespace plat
}  // namespace zf
