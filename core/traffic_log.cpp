// The log stream is published through an atomic pointer. Writers announce
// themselves in a counter before they load it; a close takes the pointer away
// and then waits for the counter to drain, so no writer still holds the stream
// when it is closed.
#include "core/traffic_log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace zf {
namespace {

std::atomic<std::FILE*> g_stream{nullptr};
std::atomic<int> g_activeWriters{0};
// errno of the first write that failed since the log was opened (0 again
// once it is closed); the log stops there, so that it holds every chunk up to the failed one and no
// later chunk beyond a gap.
std::atomic<int> g_writeError{0};

}  // namespace

bool OpenTrafficLog(const char* path) {
    CloseTrafficLog();
    std::FILE* stream = plat::OpenLogFile(path);
    g_writeError.store(0);
    g_stream.store(stream);
    return stream != nullptr;
}

void CloseTrafficLog() {
    std::FILE* stream = g_stream.exchange(nullptr);
    if (stream == nullptr) return;
    while (g_activeWriters.load() != 0) plat::SleepMs(1);
    std::fclose(stream);
    g_writeError.store(0);
}

bool TrafficLogIsOpen() {
    return g_stream.load() != nullptr;
}

int TrafficLogWriteError() {
    return g_writeError.load();
}

void TrafficLogWrite(const void* bytes, std::size_t n) {
    if (n == 0) return;
    g_activeWriters.fetch_add(1);
    std::FILE* stream = g_stream.load();
    if (stream != nullptr && g_writeError.load() == 0) {
        errno = 0;
        if (std::fwrite(bytes, n, 1, stream) != 1 || std::fflush(stream) != 0) {
            int expected = 0;
            g_writeError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
        }
    }
    g_activeWriters.fetch_sub(1);
}

}  // namespace zf
