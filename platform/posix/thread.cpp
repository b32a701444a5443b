// Threads, synchronisation and time on POSIX with Win32 semantics: thread
// handles that can be waited on and closed independently of the thread's
// life, recursive mutexes, manual-reset events, a wrapping millisecond tick.
// Thread-safe.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/faults.h"
#include "platform/platform.h"
#include "platform/shake.h"

namespace zf {
namespace plat {
namespace {

// Waits on cv until done() holds or the Win32-style time-out passes.
// REQUIRES: lock holds the mutex that guards done()'s state.
template <typename Done>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
             std::uint32_t milliseconds, Done done) {
    if (milliseconds == kWaitForever) {
        cv.wait(lock, done);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
}

// The object behind a ThreadHandle. The thread and the handle holder each
// own one reference; whoever lets go last frees it. The thread is joinable:
// the first wait that sees it ended joins it, so that a wait returns only
// once the thread has left the library's code entirely (its thread-local
// destructors included) and the library can be unloaded then; a handle
// closed without such a wait detaches it.
struct ThreadState {
    ThreadProc proc;
    void* parameter;
    pthread_t thread;
    shake::Lineage lineage;
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;  // set once proc has returned
    std::mutex joinLock;
    bool joined = false;  // pthread_join has returned
    std::atomic<int> references{2};
};

void Release(ThreadState* state) {
    if (state->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete state;
}

extern "C" void* ThreadTrampoline(void* argument) {
    ThreadState* state = static_cast<ThreadState*>(argument);
    shake::Adopt(state->lineage);
    ShakePoint();
    state->proc(state->parameter);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ended = true;
    }
    state->endedChanged.notify_all();
    Release(state);
    return nullptr;
}

// The stack size to ask pthread for so that `requested` bytes are usable:
// glibc carves the static TLS (most of a megabyte with some sanitizer
// runtimes) and the guard out of the size it is given, and reports that
// share through its private __pthread_get_minstack. Elsewhere the TLS lives
// apart and only PTHREAD_STACK_MIN and whole pages are needed.
std::size_t StackSizeFor(const pthread_attr_t* attributes, std::size_t requested) {
    using MinStackFunction = std::size_t (*)(const pthread_attr_t*);
    static const MinStackFunction minStack =
        reinterpret_cast<MinStackFunction>(dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
    const long minimum = PTHREAD_STACK_MIN;
    const std::size_t overhead =
        minStack != nullptr ? minStack(attributes) : static_cast<std::size_t>(minimum);
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t pageBytes = page > 0 ? static_cast<std::size_t>(page) : 4096u;
    return (requested + overhead + pageBytes - 1) / pageBytes * pageBytes;
}

struct EventState {
    std::mutex mutex;
    std::condition_variable setChanged;
    bool set = false;
};

std::atomic<std::uint32_t> gNextThreadId{1};

const int kSpinAttempts = 100;

// Tells the processor that this is a wait loop.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
thread_local std::uint32_t tThreadId = 0;

}  // namespace

ThreadHandle ThreadCreate(ThreadProc proc, void* parameter, std::size_t stackBytes) {
    if (Seam(FaultCall::kThreadCreate) != 0) return nullptr;
    ThreadState* state = new (std::nothrow) ThreadState;
    if (state == nullptr) return nullptr;
    state->proc = proc;
    state->parameter = parameter;
    state->lineage = shake::Inherit();

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete state;
        return nullptr;
    }
    bool ok = true;
    if (stackBytes != 0) {
        ok = pthread_attr_setstacksize(&attributes, StackSizeFor(&attributes, stackBytes)) == 0;
    }
    ok = ok && pthread_create(&state->thread, &attributes, ThreadTrampoline, state) == 0;
    pthread_attr_destroy(&attributes);
    if (!ok) {
        delete state;
        return nullptr;
    }
    ShakePoint();
    return state;
}

bool ThreadWait(ThreadHandle thread, std::uint32_t milliseconds) {
    ShakePoint();
    ThreadState* state = static_cast<ThreadState*>(thread);
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!WaitFor(state->endedChanged, lock, milliseconds, [state] { return state->ended; })) {
            return false;
        }
    }
    // proc has returned; what is left of the thread is its exit.
    std::lock_guard<std::mutex> join(state->joinLock);
    if (!state->joined) {
        pthread_join(state->thread, nullptr);
        state->joined = true;
    }
    return true;
}

void ThreadClose(ThreadHandle thread) {
    ShakePoint();
    if (thread == nullptr) return;
    ThreadState* state = static_cast<ThreadState*>(thread);
    {
        std::lock_guard<std::mutex> join(state->joinLock);
        if (!state->joined) pthread_detach(state->thread);
    }
    Release(state);
}

std::uint32_t CurrentThreadId() {
    if (tThreadId == 0) tThreadId = gNextThreadId.fetch_add(1, std::memory_order_relaxed);
    return tThreadId;
}

MutexHandle MutexCreate() {
    if (Seam(FaultCall::kMutexCreate) != 0) return nullptr;
    return new (std::nothrow) std::recursive_mutex;
}

// The library's mutexes are held for a copy of a few bytes to 64 KiB, so a
// waiter first tries again for a while before it sleeps in the kernel: the
// holder is usually done by then, and a sleeping waiter costs a wake-up.
void MutexLock(MutexHandle m) {
    ShakePoint();
    std::recursive_mutex* mutex = static_cast<std::recursive_mutex*>(m);
    for (int attempt = 0; attempt < kSpinAttempts; ++attempt) {
        if (mutex->try_lock()) return;
        CpuRelax();
    }
    mutex->lock();
}

void MutexUnlock(MutexHandle m) {
    static_cast<std::recursive_mutex*>(m)->unlock();
    ShakePoint();
}

void MutexClose(MutexHandle m) {
    delete static_cast<std::recursive_mutex*>(m);
}

EventHandle EventCreate() {
    if (Seam(FaultCall::kEventCreate) != 0) return nullptr;
    return new (std::nothrow) EventState;
}

// Notifies under the lock: a waiter that sees the event set may close it at
// once, as it may with a Win32 event.
void EventSet(EventHandle e) {
    EventState* state = static_cast<EventState*>(e);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->set = true;
        state->setChanged.notify_all();
    }
    ShakePoint();
}

void EventReset(EventHandle e) {
    ShakePoint();
    EventState* state = static_cast<EventState*>(e);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->set = false;
}

bool EventWait(EventHandle e, std::uint32_t milliseconds) {
    ShakePoint();
    EventState* state = static_cast<EventState*>(e);
    std::unique_lock<std::mutex> lock(state->mutex);
    return WaitFor(state->setChanged, lock, milliseconds, [state] { return state->set; });
}

void EventClose(EventHandle e) {
    delete static_cast<EventState*>(e);
}

// Sleep(0) gives up the rest of the time slice.
void SleepMs(std::uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec left;
    left.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    left.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Like GetTickCount, a coarse clock: it steps with the kernel's timer tick
// (1 to 10 ms) and costs a fraction of a full clock read, which matters to
// the daemon thread's pass.
std::uint32_t TickCount() {
    timespec now;
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
    clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    const unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000u +
                                  static_cast<unsigned long long>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

LocalTime NowLocal() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm fields;
    localtime_r(&now.tv_sec, &fields);
    LocalTime result;
    result.hour = fields.tm_hour;
    result.minute = fields.tm_min;
    result.second = fields.tm_sec;
    result.millisecond = static_cast<int>(now.tv_nsec / 1000000L);
    return result;
}

}  // namespace plat
}  // namespace zf
