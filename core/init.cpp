// InitZeffram / UninitZeffram: the socket library's start-up for the process
// and the traffic log.
#include "core/traffic_log.h"
#include "platform/platform.h"
#include "zeffram/zeffram.h"

bool InitZeffram(const char* logPath) {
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
    zf::plat::NetCleanup();
    zf::CloseTrafficLog();
}
