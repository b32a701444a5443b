// The traffic log's file and debug output on Windows. Thread-safe.
#include <fcntl.h>
#include <io.h>
#include <string.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/win32/os.h"

namespace zf {
namespace plat {

// A named pipe is another process's server, which would read the traffic:
// the pipe namespace is refused before anything is opened (EPERM), and a
// path that turned out to be a pipe all the same after it. Opening never
// blocks on Windows (a busy or absent pipe server fails the call).
std::FILE* OpenLogFile(const char* path) {
    if (_strnicmp(path, "\\\\.\\pipe\\", 9) == 0 || _strnicmp(path, "\\\\?\\pipe\\", 9) == 0) {
        errno = EPERM;
        return nullptr;
    }
    std::FILE* stream = std::fopen(path, "wb");
    if (stream != nullptr &&
        GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) == FILE_TYPE_PIPE) {
        std::fclose(stream);
        errno = EPERM;
        return nullptr;
    }
    return stream;
}

// The user's temporary folder is private to the user by its inherited ACL;
// the name is new (CreateDirectory fails on an existing one), so nothing
// planted there beforehand is used.
bool CreatePrivateTempDirectory(const char* prefix, std::string* path) {
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH) return false;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = std::string(folder) + prefix +
                                      std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(GetTickCount() + attempt);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            *path = candidate;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

std::FILE* StandardInputBinary() {
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

void DebugOutput(const zwchar* line) {
    OutputDebugStringW(line);
}

}  // namespace plat
}  // namespace zf
