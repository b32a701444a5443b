// Threads, mutexes, events and time of the platform layer: handle life
// independent of the thread's, recursive locking, manual-reset events.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/platform.h"

namespace zf {
namespace plat {
namespace {

const std::uint32_t kPatienceMs = 20000;

// Shared with a worker thread: it reports that it runs, waits for `go`, then
// signals `done`.
struct Worker {
    EventHandle go = EventCreate();
    EventHandle done = EventCreate();
    std::atomic<bool> ran{false};
    std::atomic<std::uint32_t> threadId{0};

    ~Worker() {
        EventClose(go);
        EventClose(done);
    }

    static unsigned long ZEFFRAM_THREADPROC Run(void* parameter) {
        Worker* w = static_cast<Worker*>(parameter);
        w->ran = true;
        w->threadId = CurrentThreadId();
        EventWait(w->go, kWaitForever);
        EventSet(w->done);
        return 7;
    }
};

TEST(ThreadTest, WaitTimesOutWhileRunningAndSucceedsOnceEnded) {
    Worker w;
    const ThreadHandle t = ThreadCreate(&Worker::Run, &w, 0);
    ASSERT_NE(t, nullptr);

    EXPECT_FALSE(ThreadWait(t, 0));
    EXPECT_FALSE(ThreadWait(t, 20));

    EventSet(w.go);
    ASSERT_TRUE(ThreadWait(t, kWaitForever));
    EXPECT_TRUE(ThreadWait(t, 0));  // any number of times
    EXPECT_TRUE(ThreadWait(t, kPatienceMs));
    EXPECT_TRUE(w.ran);
    EXPECT_NE(w.threadId.load(), 0u);
    EXPECT_NE(w.threadId.load(), CurrentThreadId());
    ThreadClose(t);
}

TEST(ThreadTest, OtherThreadsCanWaitForTheSameThread) {
    Worker w;
    const ThreadHandle t = ThreadCreate(&Worker::Run, &w, 0);
    ASSERT_NE(t, nullptr);

    struct Waiter {
        static unsigned long ZEFFRAM_THREADPROC Run(void* thread) {
            return ThreadWait(static_cast<ThreadHandle>(thread), kWaitForever) ? 1 : 0;
        }
    };
    ThreadHandle waiters[3];
    for (ThreadHandle& h : waiters) {
        h = ThreadCreate(&Waiter::Run, t, 0);
        ASSERT_NE(h, nullptr);
    }
    EventSet(w.go);
    for (ThreadHandle h : waiters) {
        EXPECT_TRUE(ThreadWait(h, kWaitForever));
        ThreadClose(h);
    }
    EXPECT_TRUE(ThreadWait(t, 0));
    ThreadClose(t);
}

TEST(ThreadTest, ClosingTheHandleLetsTheThreadRunOn) {
    Worker w;
    const ThreadHandle t = ThreadCreate(&Worker::Run, &w, 0);
    ASSERT_NE(t, nullptr);
    ThreadClose(t);
    EventSet(w.go);
    EXPECT_TRUE(EventWait(w.done, kPatienceMs));
    EXPECT_TRUE(w.ran);
}

// A wait returns only once the thread is gone, thread-local destructors
// included: a host may unload the library right after its last connection
// has been closed, and no thread may still be running the library's code.
TEST(ThreadTest, WaitReturnsOnlyAfterTheThreadHasExited) {
    static std::atomic<bool> exited;
    exited = false;
    struct Lingering {
        ~Lingering() {
            SleepMs(100);
            exited = true;
        }
    };
    struct Proc {
        static unsigned long ZEFFRAM_THREADPROC Run(void*) {
            static thread_local Lingering lingering;
            (void)lingering;
            return 0;
        }
    };
    const ThreadHandle t = ThreadCreate(&Proc::Run, nullptr, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(ThreadWait(t, kWaitForever));
    EXPECT_TRUE(exited);
    ThreadClose(t);
}

// Most of a 1 MiB stack must be there for the thread, whatever the runtime
// keeps in the same reservation.
TEST(ThreadTest, RequestedStackSizeIsUsable) {
    struct Deep {
        static unsigned long ZEFFRAM_THREADPROC Run(void* out) {
            volatile unsigned char block[768 * 1024];
            for (std::size_t i = 0; i < sizeof block; i += 4096) block[i] = 1;
            *static_cast<int*>(out) = block[4096];
            return 0;
        }
    };
    for (std::size_t bytes : {std::size_t{0}, std::size_t{1024 * 1024}}) {
        int touched = 0;
        const ThreadHandle t = ThreadCreate(&Deep::Run, &touched, bytes);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(ThreadWait(t, kWaitForever));
        ThreadClose(t);
        EXPECT_EQ(touched, 1);
    }
}

struct Contender {
    MutexHandle mutex;
    std::atomic<bool> acquired{false};

    static unsigned long ZEFFRAM_THREADPROC Run(void* parameter) {
        Contender* c = static_cast<Contender*>(parameter);
        MutexLock(c->mutex);
        c->acquired = true;
        MutexUnlock(c->mutex);
        return 0;
    }
};

TEST(MutexTest, IsRecursiveAndExcludesOtherThreadsUntilFullyUnlocked) {
    Contender c;
    c.mutex = MutexCreate();
    ASSERT_NE(c.mutex, nullptr);
    MutexLock(c.mutex);
    MutexLock(c.mutex);  // the owner may lock again

    const ThreadHandle t = ThreadCreate(&Contender::Run, &c, 0);
    ASSERT_NE(t, nullptr);
    MutexUnlock(c.mutex);
    EXPECT_FALSE(ThreadWait(t, 50));  // still owned once
    EXPECT_FALSE(c.acquired);
    MutexUnlock(c.mutex);
    EXPECT_TRUE(ThreadWait(t, kWaitForever));
    EXPECT_TRUE(c.acquired);
    ThreadClose(t);
    MutexClose(c.mutex);
}

// Events and signals share their manual-reset contract; a signal also has
// an OS object to wait on.
struct EventOps {
    static void* Create() { return EventCreate(); }
    static void Set(void* e) { EventSet(e); }
    static void Reset(void* e) { EventReset(e); }
    static bool Wait(void* e, std::uint32_t ms) { return EventWait(e, ms); }
    static void Close(void* e) { EventClose(e); }
};
struct SignalOps {
    static void* Create() { return SignalCreate(); }
    static void Set(void* s) { SignalSet(s); }
    static void Reset(void* s) { SignalReset(s); }
    static bool Wait(void* s, std::uint32_t ms) { return SignalWait(s, ms); }
    static void Close(void* s) { SignalClose(s); }
};

template <typename Ops>
class ManualResetTest : public ::testing::Test {};
using ManualResetKinds = ::testing::Types<EventOps, SignalOps>;
struct ManualResetNames {
    template <typename Ops>
    static std::string GetName(int) {
        return std::is_same<Ops, EventOps>::value ? "Event" : "Signal";
    }
};
TYPED_TEST_SUITE(ManualResetTest, ManualResetKinds, ManualResetNames);

TYPED_TEST(ManualResetTest, ManualResetWithTimedWait) {
    void* const e = TypeParam::Create();
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(TypeParam::Wait(e, 0));
    EXPECT_FALSE(TypeParam::Wait(e, 20));
    TypeParam::Reset(e);  // resetting what is not set changes nothing
    EXPECT_FALSE(TypeParam::Wait(e, 0));
    TypeParam::Set(e);
    TypeParam::Set(e);  // setting twice is setting once
    EXPECT_TRUE(TypeParam::Wait(e, 0));
    EXPECT_TRUE(TypeParam::Wait(e, kWaitForever));  // stays set
    TypeParam::Reset(e);
    EXPECT_FALSE(TypeParam::Wait(e, 0));
    TypeParam::Close(e);
}

TYPED_TEST(ManualResetTest, SetWakesWaitersOnOtherThreads) {
    struct Waiter {
        static unsigned long ZEFFRAM_THREADPROC Run(void* event) {
            return TypeParam::Wait(event, kWaitForever) ? 1 : 0;
        }
    };
    void* const e = TypeParam::Create();
    ASSERT_NE(e, nullptr);
    ThreadHandle waiters[2];
    for (ThreadHandle& h : waiters) {
        h = ThreadCreate(&Waiter::Run, e, 0);
        ASSERT_NE(h, nullptr);
    }
    TypeParam::Set(e);
    for (ThreadHandle h : waiters) {
        EXPECT_TRUE(ThreadWait(h, kWaitForever));
        ThreadClose(h);
    }
    TypeParam::Close(e);
}

TEST(SignalTest, NativeHandlesAreDistinctAndValid) {
    const SignalHandle a = SignalCreate();
    const SignalHandle b = SignalCreate();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(SignalNativeHandle(a), SignalNativeHandle(b));
    EXPECT_GE(SignalNativeHandle(a), 0);
    SignalClose(a);
    SignalClose(b);
}

TEST(TimeTest, TickCountAdvancesAcrossASleep) {
    const std::uint32_t before = TickCount();
    SleepMs(50);
    const std::uint32_t elapsed = TickCount() - before;  // wraps like GetTickCount
    EXPECT_GE(elapsed, 30u);                             // coarse clocks step by up to 16 ms
    EXPECT_LT(elapsed, 0x80000000u);
    SleepMs(0);
}

TEST(TimeTest, LocalTimeFieldsAreInRange) {
    const LocalTime t = NowLocal();
    EXPECT_GE(t.hour, 0);
    EXPECT_LE(t.hour, 23);
    EXPECT_GE(t.minute, 0);
    EXPECT_LE(t.minute, 59);
    EXPECT_GE(t.second, 0);
    EXPECT_LE(t.second, 60);
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LE(t.millisecond, 999);
}

}  // namespace
}  // namespace plat
}  // namespace zf
