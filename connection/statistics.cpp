// The counters of a connection, as GetStatistics reports them: kept by the
// daemon thread with relaxed atomic additions (the frames received with a
// plain store), read here without a lock.
#include <cstddef>
#include <cstring>

#include "connection/connection_state.h"

namespace {

// The size and the queue's bytes: the least a caller's struct holds.
const std::size_t kSmallestSize = offsetof(CNetConnectionStatistics, mostQueuedBytes);

// Where each field ends, in order: a size is filled up to the last field
// that fits whole.
const std::size_t kFieldEnds[] = {
    offsetof(CNetConnectionStatistics, queuedBytes),
    offsetof(CNetConnectionStatistics, mostQueuedBytes),
    offsetof(CNetConnectionStatistics, lastResetReason),
    offsetof(CNetConnectionStatistics, bytesSent),
    offsetof(CNetConnectionStatistics, framesSent),
    offsetof(CNetConnectionStatistics, bytesReceived),
    offsetof(CNetConnectionStatistics, framesReceived),
    offsetof(CNetConnectionStatistics, framesRefused),
    offsetof(CNetConnectionStatistics, connects),
    offsetof(CNetConnectionStatistics, resets),
    offsetof(CNetConnectionStatistics, msSinceLastFrame),
    sizeof(CNetConnectionStatistics),
};

// The bytes of the whole fields within size (at least kSmallestSize).
std::size_t WholeFields(std::size_t size) {
    std::size_t filled = kSmallestSize;
    for (const std::size_t end : kFieldEnds) {
        if (end <= size) filled = end;
    }
    return filled;
}

}  // namespace

void CNetConnection::Shared::Statistics::NoteQueued(std::uint32_t queued) {
    std::uint32_t most = mostQueued.load(std::memory_order_relaxed);
    while (queued > most &&
           !mostQueued.compare_exchange_weak(most, queued, std::memory_order_relaxed)) {
    }
}

// The baseline is read before the total, and a reset raises it only to a
// total it has read, so the difference is never below 0; of two resets at
// once the later total stays.
std::uint64_t CNetConnection::Shared::Statistics::FramesReceived() const {
    const std::uint64_t before = framesReceivedBefore.load();
    return framesReceivedTotal.load() - before;
}

void CNetConnection::Shared::Statistics::ResetFramesReceived() {
    const std::uint64_t total = framesReceivedTotal.load();
    std::uint64_t before = framesReceivedBefore.load();
    while (total > before && !framesReceivedBefore.compare_exchange_weak(before, total)) {
    }
}

bool CNetConnection::GetStatistics(CNetConnectionStatistics* statistics) {
    if (statistics == nullptr || statistics->size < kSmallestSize) return false;
    Shared::Statistics& st = m_shared->statistics;
    const auto get = [](const std::atomic<std::uint64_t>& counter) {
        return static_cast<unsigned long long>(counter.load(std::memory_order_relaxed));
    };
    CNetConnectionStatistics all;
    std::memset(&all, 0, sizeof all);
    all.queuedBytes = m_shared->sendQueue.BytesCanRead();
    st.NoteQueued(all.queuedBytes);
    all.mostQueuedBytes = st.mostQueued.load(std::memory_order_relaxed);
    all.lastResetReason = st.lastResetReason.load(std::memory_order_relaxed);
    all.bytesSent = get(st.bytesSent);
    all.framesSent = get(st.framesSent);
    all.bytesReceived = get(st.bytesReceived);
    all.framesReceived = st.FramesReceived();
    all.framesRefused = get(st.framesRefused);
    all.connects = get(st.connects);
    all.resets = get(st.resets);
    const std::int64_t last = st.lastFrameAt.load(std::memory_order_relaxed);
    // The tick count wraps after 49.7 days; so does this difference.
    const std::uint32_t since = zf::plat::TickCount() - static_cast<std::uint32_t>(last);
    all.msSinceLastFrame = last < 0 ? -1 : static_cast<long long>(since);
    // A size that ends inside a field leaves that field as it was.
    const std::size_t filled = WholeFields(statistics->size);
    all.size = static_cast<unsigned int>(filled);
    std::memcpy(statistics, &all, filled);
    return true;
}

void CNetConnection::ResetStatistics() {
    Shared::Statistics& st = m_shared->statistics;
    for (std::atomic<std::uint64_t>* counter : {&st.bytesSent, &st.framesSent, &st.bytesReceived,
                                                &st.framesRefused, &st.connects, &st.resets}) {
        counter->store(0, std::memory_order_relaxed);
    }
    st.ResetFramesReceived();
    st.lastResetReason.store(kResetNone, std::memory_order_relaxed);
    st.mostQueued.store(m_shared->sendQueue.BytesCanRead(), std::memory_order_relaxed);
}
