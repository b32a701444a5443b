// Inbox: the bounded queue of received frames and resets behind the polled
// receive of the C interface.
#include "connection/inbox.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "zeffram/net_connection.h"

namespace zf {

Inbox::Inbox(std::uint32_t maxEntries, std::uint32_t maxBytes)
    : m_maxEntries(maxEntries != 0 ? maxEntries : kDefaultMaxEntries),
      m_maxBytes(maxBytes != 0 ? maxBytes : kDefaultMaxBytes),
      m_signal(plat::SignalCreate()) {}

Inbox::~Inbox() {
    if (m_signal != nullptr) plat::SignalClose(m_signal);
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
    if (m_entries.size() == 1) plat::SignalSet(m_signal);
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
    std::unique_lock<std::mutex> held(m_lock);
    m_changed.wait(held, [&] { return HasRoom(length); });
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
    if (m_entries.empty()) plat::SignalReset(m_signal);
    m_changed.notify_all();
    return taken;
}

std::size_t Inbox::Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

std::intptr_t Inbox::WaitHandle() const {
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
