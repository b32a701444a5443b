// Threads, synchronisation and time on Windows: thin wrappers over the Win32
// objects whose semantics the platform vocabulary carries. Thread-safe.
#include "platform/platform.h"
#include "platform/win32/os.h"

namespace zf {
namespace plat {

static_assert(kWaitForever == INFINITE, "kWaitForever is Win32's INFINITE");

// Without STACK_SIZE_PARAM_IS_A_RESERVATION the size would only be the
// initially committed part of the executable's default reservation.
ThreadHandle ThreadCreate(ThreadProc proc, void* parameter, std::size_t stackBytes) {
    const DWORD flags = stackBytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
    return CreateThread(nullptr, stackBytes, proc, parameter, flags, nullptr);
}

bool ThreadWait(ThreadHandle thread, std::uint32_t milliseconds) {
    return WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
}

void ThreadClose(ThreadHandle thread) {
    CloseHandle(thread);
}

std::uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

MutexHandle MutexCreate() {
    return CreateMutexW(nullptr, FALSE, nullptr);
}

void MutexLock(MutexHandle m) {
    WaitForSingleObject(m, INFINITE);
}

void MutexUnlock(MutexHandle m) {
    ReleaseMutex(m);
}

void MutexClose(MutexHandle m) {
    CloseHandle(m);
}

EventHandle EventCreate() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void EventSet(EventHandle e) {
    SetEvent(e);
}

void EventReset(EventHandle e) {
    ResetEvent(e);
}

bool EventWait(EventHandle e, std::uint32_t milliseconds) {
    return WaitForSingleObject(e, milliseconds) == WAIT_OBJECT_0;
}

void EventClose(EventHandle e) {
    CloseHandle(e);
}

void SleepMs(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

std::uint32_t TickCount() {
    return GetTickCount();
}

LocalTime NowLocal() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    LocalTime result;
    result.hour = now.wHour;
    result.minute = now.wMinute;
    result.second = now.wSecond;
    result.millisecond = now.wMilliseconds;
    return result;
}

}  // namespace plat
}  // namespace zf
