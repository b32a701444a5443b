// The wake-up signal on Windows: a manual-reset event object, which
// WaitForMultipleObjects and WSAWaitForMultipleEvents take as it is; and the
// stop request, which sets one from a console control handler.
#include "platform/faults.h"
#include "platform/platform.h"
#include "platform/win32/os.h"

namespace zf {
namespace plat {

// A Win32 event is what the platform's EventHandle already is: the signal
// adds only its native handle. (It is created apart, so that an injected
// fault tells a signal from an event.)
SignalHandle SignalCreate() {
    if (Seam(FaultCall::kSignalCreate) != 0) return nullptr;
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void SignalSet(SignalHandle s) {
    EventSet(s);
}

void SignalReset(SignalHandle s) {
    EventReset(s);
}

bool SignalWait(SignalHandle s, std::uint32_t milliseconds) {
    return EventWait(s, milliseconds);
}

std::intptr_t SignalNativeHandle(SignalHandle s) {
    return reinterpret_cast<std::intptr_t>(s);
}

void SignalClose(SignalHandle s) {
    EventClose(s);
}

namespace {

// The event the handler sets; the handler runs on a thread of its own.
HANDLE volatile gStopEvent = nullptr;

BOOL WINAPI OnStopRequest(DWORD) {
    const HANDLE e = gStopEvent;
    if (e == nullptr) return FALSE;  // the default handling: end the process
    SetEvent(e);
    return TRUE;
}

}  // namespace

bool SetStopRequestSignal(SignalHandle s) {
    static bool installed = false;
    gStopEvent = s;
    if (!installed) installed = SetConsoleCtrlHandler(OnStopRequest, TRUE) != 0;
    return installed;
}

}  // namespace plat
}  // namespace zf
