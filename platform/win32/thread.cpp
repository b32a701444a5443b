// Threads, synchronisation and time on Windows: thin wrappers over the Win32
// objects whose semantics the platform vocabulary carries. Thread-safe.
#include <new>

#include "platform/faults.h"
#include "platform/platform.h"
#include "platform/shake.h"
#include "platform/win32/os.h"

namespace zf {
namespace plat {

// ThreadWait and EventWait hand their timeout to WaitForSingleObject unchanged, so an endless wait
// works only while the two constants are equal.
static_assert(kWaitForever == INFINITE, "kWaitForever is Win32's INFINITE");

#if defined(ZEFFRAM_SHAKER)
namespace {

// With the shaker, a new thread first takes its lineage over from its
// creator.
struct ThreadStart {
    ThreadProc proc;
    void* parameter;
    shake::Lineage lineage;
};

DWORD WINAPI ShakenThread(void* argument) {
    const ThreadStart start = *static_cast<ThreadStart*>(argument);
    // The new thread owns the heap block. It copies the block to its own stack and frees it first,
    // so nothing leaks even when proc ends the thread without returning.
    delete static_cast<ThreadStart*>(argument);
    shake::Adopt(start.lineage);
    ShakePoint();
    return start.proc(start.parameter);
}

}  // namespace
#endif

// Without STACK_SIZE_PARAM_IS_A_RESERVATION the size would only be the
// initially committed part of the executable's default reservation.
ThreadHandle ThreadCreate(ThreadProc proc, void* parameter, std::size_t stackBytes) {
    const DWORD flags = stackBytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
#if defined(ZEFFRAM_SHAKER)
    if (Seam(FaultCall::kThreadCreate) != 0) return nullptr;
    // Inherit is called on the creating thread, and its result travels in the block to Adopt on
    // the new one.
    ThreadStart* start = new (std::nothrow) ThreadStart{proc, parameter, shake::Inherit()};
    if (start == nullptr) return nullptr;
    const HANDLE thread = CreateThread(nullptr, stackBytes, ShakenThread, start, flags, nullptr);
    // Only a failed CreateThread leaves the block to this side; after a success the new thread may
    // already have deleted it.
    if (thread == nullptr) delete start;
    ShakePoint();
    return thread;
#else
    return CreateThread(nullptr, stackBytes, proc, parameter, flags, nullptr);
#endif
}

bool ThreadWait(ThreadHandle thread, std::uint32_t milliseconds) {
    ShakePoint();
    // A timeout and a failed wait both give false, so false does not prove that the thread is
    // still running.
    return WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
}

void ThreadClose(ThreadHandle thread) {
    ShakePoint();
    CloseHandle(thread);
}

std::uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

MutexHandle MutexCreate() {
    if (Seam(FaultCall::kMutexCreate) != 0) return nullptr;
    return CreateMutexW(nullptr, FALSE, nullptr);
}

void MutexLock(MutexHandle m) {
    ShakePoint();
    WaitForSingleObject(m, INFINITE);
}

void MutexUnlock(MutexHandle m) {
    ReleaseMutex(m);
    ShakePoint();
}

void MutexClose(MutexHandle m) {
    CloseHandle(m);
}

EventHandle EventCreate() {
    if (Seam(FaultCall::kEventCreate) != 0) return nullptr;
    // Manual reset, initially unset: one EventSet releases every waiter, and the event stays set
    // until EventReset.
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void EventSet(EventHandle e) {
    SetEvent(e);
    ShakePoint();
}

void EventReset(EventHandle e) {
    ShakePoint();
    ResetEvent(e);
}

bool EventWait(EventHandle e, std::uint32_t milliseconds) {
    ShakePoint();
    return WaitForSingleObject(e, milliseconds) == WAIT_OBJECT_0;
}

void EventClose(EventHandle e) {
    CloseHandle(e);
}

void SleepMs(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

std::uint32_t TickCount() {
    // The count wraps to 0 after about 49.7 days, so take differences in unsigned 32-bit
    // arithmetic: from 0xFFFFFFF0 to 0x10 gives 0x20, 32 ms.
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
