// CNetConnectionGroup: its I/O threads' loop, their timers, and the group
// object. The connections' steps are the daemon's (connection/daemon.cpp).
#include <algorithm>
#include <chrono>

#include "connection/connection_state.h"
#include "connection/group_state.h"

namespace plat = zf::plat;

namespace {

// Ready sockets taken from the poller at once.
const int kEventsPerWait = 256;
// An idle connection gives back the pages its traffic touched at most this
// often, and only once that traffic could have touched a few pages: each
// time costs a few system calls, and the next frame faults the pages in
// again. Small frames touch the first page of each buffer, over and over.
const std::uint32_t kReleaseEveryMs = 10000;
const std::uint64_t kReleaseAfterBytes = 8192;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- Thread -------------------------------------------------------------------------

CNetConnectionGroup::Thread::~Thread() {
    if (m_poller != nullptr) plat::PollerClose(m_poller);
}

bool CNetConnectionGroup::Thread::Start() {
    m_poller = plat::PollerCreate();
    if (m_poller == nullptr) return false;
    m_handle = plat::ThreadCreate(&Thread::Proc, this, 0);
    return m_handle != nullptr;
}

void CNetConnectionGroup::Thread::Stop() {
    if (m_handle == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        m_handed.store(true);
    }
    plat::PollerWake(m_poller);
    plat::ThreadWait(m_handle, plat::kWaitForever);
    plat::ThreadClose(m_handle);
    m_handle = nullptr;
}

bool CNetConnectionGroup::Thread::Join(Member* member) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping) return false;
        m_joining.push_back(member);
        m_handed.store(true);
        members.fetch_add(1);
    }
    plat::PollerWake(m_poller);
    return true;
}

void CNetConnectionGroup::Thread::Wake(const void* shared) {
    // A callback or a timer of this thread: the loop serves it at its next
    // turn, which comes without a wait.
    if (OnThisThread()) {
        m_again.push_back(shared);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping) return;
        m_woken.push_back(shared);
        m_handed.store(true);
    }
    plat::PollerWake(m_poller);
}

CNetConnectionGroup::Thread::TimerId CNetConnectionGroup::Thread::AddTimer(std::uint32_t delayMs,
                                                                           TimerFn fn,
                                                                           void* context) {
    TimerId id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping) return 0;
        id = m_nextTimer++;
        m_timers[id] = Timer{fn, context};
        m_due.emplace(NowMs() + delayMs, id);
        m_nextDue.store(m_due.begin()->first);
    }
    // The loop's wait may be longer than this timer's delay (on this thread
    // the loop works the wait out afresh).
    if (!OnThisThread()) plat::PollerWake(m_poller);
    return id;
}

void CNetConnectionGroup::Thread::CancelTimer(TimerId id) {
    std::unique_lock<std::mutex> held(m_lock);
    m_timers.erase(id);  // its entry in m_due is skipped when due
    if (OnThisThread()) return;
    m_timerDone.wait(held, [this, id] { return m_firing != id; });
}

bool CNetConnectionGroup::Thread::OnThisThread() const {
    return zf::CurrentGroupThread() == this;
}

int CNetConnectionGroup::Thread::TimerWaitMs() {
    const std::int64_t due = m_nextDue.load();
    if (due == kNoTimer) return -1;
    const std::int64_t left = due - NowMs();
    return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, 0x7FFFFFFF));
}

void CNetConnectionGroup::Thread::RunDueTimers() {
    const std::int64_t now = NowMs();
    // m_nextDue is never later than the first entry: an entry that another
    // thread adds after this look wakes the poller, so the next turn sees it.
    if (m_nextDue.load() > now) return;
    std::unique_lock<std::mutex> held(m_lock);
    while (!m_due.empty() && m_due.begin()->first <= now) {
        const TimerId id = m_due.begin()->second;
        m_due.erase(m_due.begin());
        const auto found = m_timers.find(id);
        if (found == m_timers.end()) continue;  // cancelled
        const Timer timer = found->second;
        m_firing = id;
        held.unlock();
        const long long again = timer.fn(timer.context);
        held.lock();
        m_firing = 0;
        if (m_timers.count(id) != 0) {
            if (again < 0) {
                m_timers.erase(id);
            } else {
                m_due.emplace(NowMs() + again, id);
            }
        }
        m_timerDone.notify_all();
    }
    m_nextDue.store(m_due.empty() ? kNoTimer : m_due.begin()->first);
}

unsigned long ZEFFRAM_THREADPROC CNetConnectionGroup::Thread::Proc(void* parameter) {
    Thread* self = static_cast<Thread*>(parameter);
    zf::SetCurrentGroupThread(self);
    self->Loop();
    zf::SetCurrentGroupThread(nullptr);
    return 0;
}

void CNetConnectionGroup::Thread::Loop() {
    std::vector<plat::PollerEvent> events(kEventsPerWait);
    std::vector<Member*> joining;
    std::vector<const void*> woken, again;
    for (;;) {
        bool wake = false;
        int n = plat::PollerWait(m_poller, events.data(), kEventsPerWait,
                                 m_again.empty() ? TimerWaitMs() : 0, &wake);
        // A failed wait (it does not fail on a sound poller) is a short pause.
        if (n < 0) {
            plat::SleepMs(1);
            n = 0;
        }
        // The lock only when another thread has handed work over since.
        bool stopping = false;
        if (m_handed.exchange(false)) {
            std::lock_guard<std::mutex> guard(m_lock);
            joining.swap(m_joining);
            woken.swap(m_woken);
            stopping = m_stopping;
        }
        for (Member* m : joining) {
            const Member::Outcome begun = m->Begin();
            m_members[m->connection->m_shared] = m;
            if (begun != Member::kGoOn ||
                plat::PollerAdd(m_poller, m->socket, reinterpret_cast<std::uintptr_t>(m), true,
                                false) != 0) {
                Drop(m, false);
                continue;
            }
            m->watching = true;
            // Frames queued before the Connect go out at once.
            m_again.push_back(m->connection->m_shared);
        }
        joining.clear();
        if (stopping) break;
        again.swap(m_again);
        // A socket that has not been found full takes bytes as writable.
        for (int i = 0; i < n; ++i) {
            const plat::PollerEvent& e = events[static_cast<std::size_t>(i)];
            Member* m = reinterpret_cast<Member*>(e.key);
            Serve(m, e.readable, e.writable || !m->wantWrite);
        }
        // By the connection, not the member: a member may have ended since.
        for (std::vector<const void*>* list : {&woken, &again}) {
            for (const void* shared : *list) {
                const auto found = m_members.find(shared);
                if (found != m_members.end())
                    Serve(found->second, false, !found->second->wantWrite);
            }
            list->clear();
        }
        RunDueTimers();
    }
    // The group is going: every connection closes as the application's close
    // would, and no timer runs again.
    std::vector<Member*> left;
    for (const auto& entry : m_members) left.push_back(entry.second);
    for (Member* m : left) Drop(m, false);
    std::lock_guard<std::mutex> guard(m_lock);
    m_timers.clear();
    m_due.clear();
    m_nextDue.store(kNoTimer);
}

// Writable interest only while the socket is full: the poller's MOD is
// asked for only when that changes.
void CNetConnectionGroup::Thread::Serve(Member* m, bool readable, bool writable) {
    bool waitForRoom = false;
    bool more = false;
    const Member::Outcome outcome = m->Pass(readable, writable, &waitForRoom, &more);
    if (outcome != Member::kGoOn) {
        Drop(m, outcome == Member::kBroken);
        return;
    }
    if (waitForRoom != m->wantWrite &&
        plat::PollerModify(m_poller, m->socket, reinterpret_cast<std::uintptr_t>(m), true,
                           waitForRoom) == 0) {
        m->wantWrite = waitForRoom;
    }
    if (more) {
        m_again.push_back(m->connection->m_shared);
    } else if (waitForRoom) {
        return;  // the poller tells when there is room
    } else if (m->Busy()) {
        m_again.push_back(m->connection->m_shared);
    } else if (plat::TickCount() - m->releasedAt >= kReleaseEveryMs &&
               m->Traffic() - m->releasedTraffic >= kReleaseAfterBytes) {
        m->ReleasePages();
    }
}

void CNetConnectionGroup::Thread::Drop(Member* m, bool broken) {
    // The poller lets go of the socket before the run's end closes it.
    if (m->watching) plat::PollerRemove(m_poller, m->socket);
    m_members.erase(m->connection->m_shared);
    m->Finish(broken);
    members.fetch_sub(1);
    delete m;
}

// ---- Core -----------------------------------------------------------------------

CNetConnectionGroup::Core::Core(unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        std::unique_ptr<Thread> t(new Thread(*this));
        if (!t->Start()) break;
        threads.push_back(std::move(t));
    }
    // All or none: a group runs on the threads it was asked for.
    if (threads.size() != count) {
        Stop();
        threads.clear();
    }
    running = !threads.empty();
}

CNetConnectionGroup::Core::~Core() {
    Stop();
}

CNetConnectionGroup::Thread* CNetConnectionGroup::Core::Least() {
    if (!running.load()) return nullptr;
    Thread* least = nullptr;
    for (const auto& t : threads) {
        if (least == nullptr || t->members.load() < least->members.load()) least = t.get();
    }
    return least;
}

void CNetConnectionGroup::Core::Stop() {
    running = false;
    for (const auto& t : threads) t->Stop();
}

// ---- CNetConnectionGroup -------------------------------------------------------------

const unsigned int CNetConnectionGroup::kMaxThreads;

struct CNetConnectionGroup::Holder {
    std::shared_ptr<Core> core;
};

CNetConnectionGroup::CNetConnectionGroup(unsigned int threads)
    : m_holder(new Holder{
          std::shared_ptr<Core>(new Core(std::min(std::max(threads, 1u), kMaxThreads)))}) {}

CNetConnectionGroup::~CNetConnectionGroup() {
    m_holder->core->Stop();
    delete m_holder;
}

bool CNetConnectionGroup::IsRunning() {
    return m_holder->core->running.load();
}

unsigned int CNetConnectionGroup::GetThreadCount() {
    return static_cast<unsigned int>(m_holder->core->threads.size());
}

unsigned int CNetConnectionGroup::GetConnectionCount() {
    unsigned int n = 0;
    for (const auto& t : m_holder->core->threads) n += t->members.load();
    return n;
}

// ---- The connection's side ------------------------------------------------------

void CNetConnection::SetGroup(CNetConnectionGroup* group) {
    Shared& sh = *m_shared;
    zf::plat::ScopedLock held(sh.lifecycle);
    sh.group = group != nullptr ? group->m_holder->core : nullptr;
}
