// Mutex, ScopedLock and CondVar: the library's own locks, annotated for
// Clang's thread-safety analysis (-Wthread-safety), so that the compiler
// checks that the state a lock guards is only touched under it and that
// functions that need a lock are called with it held. Other compilers see
// plain classes.
//
// Every lock and unlock passes a shake point (platform/shake.h), so that the
// interleaving shaker can reorder the threads that meet at the library's locks.
//
// Not recursive. A CondVar waits with a Mutex held and gives it back while it
// waits, as std::condition_variable does.
#ifndef ZEFFRAM_PLATFORM_MUTEX_H_
#define ZEFFRAM_PLATFORM_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/shake.h"

#if defined(__clang__)
#define ZF_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZF_THREAD_ANNOTATION(x)
#endif

#define ZF_CAPABILITY(x) ZF_THREAD_ANNOTATION(capability(x))
#define ZF_SCOPED_CAPABILITY ZF_THREAD_ANNOTATION(scoped_lockable)
#define ZF_GUARDED_BY(x) ZF_THREAD_ANNOTATION(guarded_by(x))
#define ZF_PT_GUARDED_BY(x) ZF_THREAD_ANNOTATION(pt_guarded_by(x))
#define ZF_ACQUIRED_BEFORE(...) ZF_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ZF_ACQUIRED_AFTER(...) ZF_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ZF_REQUIRES(...) ZF_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZF_EXCLUDES(...) ZF_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ZF_ACQUIRE(...) ZF_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZF_RELEASE(...) ZF_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ZF_NO_THREAD_SAFETY_ANALYSIS ZF_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace zf {
namespace plat {

class CondVar;

class ZF_CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ZF_ACQUIRE() {
        ShakePoint();
        m_mutex.lock();
    }
    void Unlock() ZF_RELEASE() {
        m_mutex.unlock();
        ShakePoint();
    }

  private:
    friend class CondVar;
    std::mutex m_mutex;
};

// Holds a Mutex from construction to destruction; Unlock and Lock let go of
// it for a while in between (a callback made without the lock).
class ZF_SCOPED_CAPABILITY ScopedLock {
  public:
    explicit ScopedLock(Mutex& mutex) ZF_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~ScopedLock() ZF_RELEASE() {
        if (m_held) m_mutex.Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void Unlock() ZF_RELEASE() {
        m_mutex.Unlock();
        m_held = false;
    }
    void Lock() ZF_ACQUIRE() {
        m_mutex.Lock();
        m_held = true;
    }

  private:
    Mutex& m_mutex;
    bool m_held = true;
};

class CondVar {
  public:
    CondVar() = default;
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    // Waits for a signal (or a spurious wake-up), giving mutex back meanwhile.
    void Wait(Mutex& mutex) ZF_REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.m_mutex, std::adopt_lock);
        ShakePoint();
        m_cv.wait(held);
        held.release();
    }
    // The same for at most milliseconds; false when the time ran out.
    bool WaitFor(Mutex& mutex, std::uint32_t milliseconds) ZF_REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.m_mutex, std::adopt_lock);
        ShakePoint();
        const bool signalled = m_cv.wait_for(held, std::chrono::milliseconds(milliseconds)) ==
                               std::cv_status::no_timeout;
        held.release();
        return signalled;
    }
    void SignalAll() {
        m_cv.notify_all();
        ShakePoint();
    }

  private:
    std::condition_variable m_cv;
};

}  // namespace plat
}  // namespace zf

#endif  // ZEFFRAM_PLATFORM_MUTEX_H_
