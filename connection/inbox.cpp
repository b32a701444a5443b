// Inbox: the bounded queue of received frames and resets behind the polled
// receive of the C interface.
#include "connection/inbox.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "connection/connection_state.h"

namespace zf {

// ---- ReadyList ----------------------------------------------------------------

ReadyList::~ReadyList() {
    if (m_signal != nullptr) plat::SignalClose(m_signal);
}

void ReadyList::Signal(bool set) {
    if (m_signal == nullptr) return;
    if (set) {
        plat::SignalSet(m_signal);
    } else {
        plat::SignalReset(m_signal);
    }
}

void ReadyList::Add(Slot* slot) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (slot->listed || m_closed) return;
    try {
        m_listed.push_back(slot);
    } catch (const std::bad_alloc&) {
        return;  // the inbox keeps the entry; its next one lists it
    }
    slot->listed = true;
    if (m_listed.size() == 1) Signal(true);
}

void ReadyList::Remove(Slot* slot) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!slot->listed) return;
    slot->listed = false;
    m_listed.erase(std::find(m_listed.begin(), m_listed.end(), slot));
    if (m_listed.empty() && !m_closed) Signal(false);
}

std::size_t ReadyList::Take(void** keys, std::size_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::size_t n = std::min(count, m_listed.size());
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = m_listed[i]->key;
        m_listed[i]->listed = false;
    }
    m_listed.erase(m_listed.begin(), m_listed.begin() + static_cast<std::ptrdiff_t>(n));
    if (n != 0 && m_listed.empty() && !m_closed) Signal(false);
    return n;
}

std::intptr_t ReadyList::WaitHandle() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_signal == nullptr) {
        m_signal = plat::SignalCreate();
        if (m_signal == nullptr) return -1;
        if (!m_listed.empty() || m_closed) plat::SignalSet(m_signal);
    }
    return plat::SignalNativeHandle(m_signal);
}

void ReadyList::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (Slot* slot : m_listed) slot->listed = false;
    m_listed.clear();
    m_closed = true;
    Signal(true);
}

// ---- Inbox -------------------------------------------------------------------

Inbox::Inbox(std::uint32_t maxEntries, std::uint32_t maxBytes)
    : m_maxEntries(maxEntries != 0 ? maxEntries : kDefaultMaxEntries),
      m_maxBytes(maxBytes != 0 ? maxBytes : kDefaultMaxBytes) {}

Inbox::~Inbox() {
    if (m_ready != nullptr) m_ready->Remove(&m_slot);
    if (m_signal != nullptr) plat::SignalClose(m_signal);
}

void Inbox::Attach(std::shared_ptr<ReadyList> list, void* key) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_ready != nullptr) m_ready->Remove(&m_slot);
    m_ready = std::move(list);
    m_slot.key = key;
    if (m_ready != nullptr && !m_entries.empty()) m_ready->Add(&m_slot);
}

void Inbox::SetBounds(std::uint32_t maxEntries, std::uint32_t maxBytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_maxEntries = maxEntries != 0 ? maxEntries : kDefaultMaxEntries;
    m_maxBytes = maxBytes != 0 ? maxBytes : kDefaultMaxBytes;
    m_changed.notify_all();
}

bool Inbox::HasRoom(std::size_t length) const {
    if (m_entries.empty() || m_closing > 0) return true;
    return m_entries.size() < m_maxEntries && m_bytes + length <= m_maxBytes;
}

void Inbox::Push(Entry entry) {
    m_bytes += entry.payload.size();
    m_entries.push_back(std::move(entry));
    if (m_entries.size() == 1 && m_signal != nullptr) plat::SignalSet(m_signal);
    if (m_ready != nullptr) m_ready->Add(&m_slot);
    m_changed.notify_all();
}

bool Inbox::OnCommand(CNetConnection*, unsigned short version, unsigned short command,
                      unsigned int length, unsigned char* payload) {
    // The copy is made before the lock is taken; only memory running out
    // loses the frame (an exception must not end the daemon thread).
    Entry entry{false, version, command, {}};
    try {
        entry.payload.assign(payload, payload + length);
    } catch (const std::bad_alloc&) {
        return true;
    }
    // Once the connection has been closed the frame goes in without waiting:
    // a close whose wait for this thread timed out (a slow callback before
    // this one) has ended its closing bracket, and the next Connect waits
    // for this thread.
    std::unique_lock<std::mutex> held(m_lock);
    m_changed.wait(held, [&] { return HasRoom(length) || DaemonClosing(); });
    Push(std::move(entry));
    return true;
}

// Runs before the daemon thread closes the socket, so the error that ended
// the connection is still the last one.
void Inbox::OnReset(CNetConnection* connection) {
    Entry entry{true, 0, 0, {}};
    entry.resetReason = connection->GetResetReason();
    if (entry.resetReason == CNetConnection::kResetSocketError) {
        entry.resetError = connection->GetLastError();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        Push(std::move(entry));
    } catch (const std::bad_alloc&) {
    }
}

Inbox::Taken Inbox::Poll(std::uint32_t milliseconds, std::uint16_t* version, std::uint16_t* command,
                         void* buffer, std::uint32_t capacity, std::uint32_t* length,
                         int* resetReason, int* resetError) {
    std::unique_lock<std::mutex> held(m_lock);
    const auto ready = [this] { return !m_entries.empty(); };
    if (milliseconds == plat::kWaitForever) {
        m_changed.wait(held, ready);
    } else if (milliseconds == 0) {
        // A timed wait of 0 still sleeps for the timer's slack (about 50 us
        // on Linux): a poll that must not wait does not start one.
        if (!ready()) return Taken::kNone;
    } else if (!m_changed.wait_for(held, std::chrono::milliseconds(milliseconds), ready)) {
        return Taken::kNone;
    }

    Entry& entry = m_entries.front();
    const std::uint32_t size = static_cast<std::uint32_t>(entry.payload.size());
    if (length != nullptr) *length = size;
    if (size > capacity) return Taken::kTooSmall;
    if (version != nullptr) *version = entry.version;
    if (command != nullptr) *command = entry.command;
    if (size != 0) std::memcpy(buffer, entry.payload.data(), size);
    if (resetReason != nullptr) *resetReason = entry.resetReason;
    if (resetError != nullptr) *resetError = entry.resetError;
    const Taken taken = entry.reset ? Taken::kReset : Taken::kFrame;

    m_bytes -= size;
    m_entries.pop_front();
    if (m_entries.empty() && m_signal != nullptr) plat::SignalReset(m_signal);
    m_changed.notify_all();
    return taken;
}

std::size_t Inbox::Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

std::intptr_t Inbox::WaitHandle() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_signal == nullptr) {
        m_signal = plat::SignalCreate();
        if (m_signal == nullptr) return -1;
        if (!m_entries.empty()) plat::SignalSet(m_signal);
    }
    return plat::SignalNativeHandle(m_signal);
}

void Inbox::BeginClosing() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_closing;
    m_changed.notify_all();
}

void Inbox::EndClosing() {
    std::lock_guard<std::mutex> guard(m_lock);
    --m_closing;
}

}  // namespace zf
