// The traffic log's file and debug output on Windows. Thread-safe.
#include <fcntl.h>
#include <io.h>

#include "platform/platform.h"
#include "platform/win32/os.h"

namespace zf {
namespace plat {

std::FILE* OpenLogFile(const char* path) {
    return std::fopen(path, "wb");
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
