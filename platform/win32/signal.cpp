// The wake-up signal on Windows: a manual-reset event object, which
// WaitForMultipleObjects and WSAWaitForMultipleEvents take as it is.
#include "platform/platform.h"
#include "platform/win32/os.h"

namespace zf {
namespace plat {

SignalHandle SignalCreate() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void SignalSet(SignalHandle s) {
    SetEvent(s);
}

void SignalReset(SignalHandle s) {
    ResetEvent(s);
}

bool SignalWait(SignalHandle s, std::uint32_t milliseconds) {
    return WaitForSingleObject(s, milliseconds) == WAIT_OBJECT_0;
}

std::intptr_t SignalNativeHandle(SignalHandle s) {
    return reinterpret_cast<std::intptr_t>(s);
}

void SignalClose(SignalHandle s) {
    CloseHandle(s);
}

}  // namespace plat
}  // namespace zf
