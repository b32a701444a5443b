// InitZeffram / UninitZeffram: the socket library's start-up for the process
// and the traffic log.
#include <mutex>

#include "core/traffic_log.h"
#include "platform/platform.h"
#include "zeffram/library.h"

namespace {

// Start-up and shutdown from several threads at once take turns, so that no
// log stream opened by one call is lost to another (the traffic log's open
// and close need one caller at a time).
std::mutex g_startLock;

}  // namespace

bool InitZeffram(const char* logPath) {
    std::lock_guard<std::mutex> guard(g_startLock);
    int majorVersion = 0;
    if (!zf::plat::NetStartup(&majorVersion)) return false;
    if (majorVersion < 2) {
        zf::plat::NetCleanup();
        return false;
    }
    if (logPath == nullptr) return true;
    // Sockets stay started even when the log cannot be opened.
    return zf::OpenTrafficLog(logPath);
}

void UninitZeffram() {
    std::lock_guard<std::mutex> guard(g_startLock);
    zf::plat::NetCleanup();
    zf::CloseTrafficLog();
}
