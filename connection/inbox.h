// Inbox: a listener that copies every received frame and every reset of a
// connection into a bounded queue, for callers that take them out at their
// own pace (event loops, other languages) instead of being called on the
// daemon thread. A wait handle (platform SignalHandle) is set while the queue
// is not empty, so that a poll(), select() or WaitForMultipleObjects loop can
// wait on it.
//
// Bounds: when a frame does not fit (entry count or payload bytes), the
// daemon thread waits in OnCommand until a Poll makes room, so the server's
// further bytes stay in TCP and nothing is dropped. A frame larger than the
// byte bound is taken once the queue is empty. Resets never wait. While
// closing (between BeginClosing and EndClosing) frames do not wait either
// and go in beyond the bounds: the thread that closes the connection waits
// for the daemon, which must not wait for a poller that may be that thread.
//
// Thread safety: every member may be called from any thread.
#ifndef ZEFFRAM_CONNECTION_INBOX_H_
#define ZEFFRAM_CONNECTION_INBOX_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "zeffram/client_listener.h"

namespace zf {

class Inbox : public IClientListener {
  public:
    static const std::uint32_t kDefaultMaxEntries = 4096;
    static const std::uint32_t kDefaultMaxBytes = 4u << 20;

    enum class Taken { kNone, kFrame, kReset, kTooSmall };

    // 0 for a bound selects its default. Check Valid() afterwards.
    Inbox(std::uint32_t maxEntries, std::uint32_t maxBytes);
    ~Inbox() override;
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // False when the wait handle could not be created.
    bool Valid() const { return m_signal != nullptr; }
    // New bounds (0: default); a daemon waiting for room re-checks them.
    void SetBounds(std::uint32_t maxEntries, std::uint32_t maxBytes);

    // Always true: the inbox never releases the connection.
    bool OnCommand(CNetConnection* connection, unsigned short version, unsigned short command,
                   unsigned int length, unsigned char* payload) override;
    void OnReset(CNetConnection* connection) override;

    // Takes the oldest entry, waiting up to milliseconds for one
    // (plat::kWaitForever: no limit). A frame's payload is copied to buffer
    // when it fits (capacity bytes), otherwise the entry stays (kTooSmall)
    // and *length is the size needed; for a reset *length is 0. A reset
    // also gives its cause as it was when it happened: *resetReason the
    // connection's GetResetReason, *resetError its last error when that
    // reason is kResetSocketError; both are 0 for a frame. The out pointers
    // may be null.
    Taken Poll(std::uint32_t milliseconds, std::uint16_t* version, std::uint16_t* command,
               void* buffer, std::uint32_t capacity, std::uint32_t* length,
               int* resetReason = nullptr, int* resetError = nullptr);
    std::size_t Count();

    // The OS object that is ready while entries wait (SignalNativeHandle).
    std::intptr_t WaitHandle() const;

    // Brackets a close of the connection; may nest and overlap.
    void BeginClosing();
    void EndClosing();

  private:
    struct Entry {
        bool reset;
        std::uint16_t version;
        std::uint16_t command;
        std::vector<unsigned char> payload;
        int resetReason = 0;
        int resetError = 0;
    };

    // REQUIRES: m_lock held.
    bool HasRoom(std::size_t length) const;
    void Push(Entry entry);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Entry> m_entries;
    std::size_t m_bytes = 0;
    std::uint32_t m_maxEntries;
    std::uint32_t m_maxBytes;
    int m_closing = 0;
    plat::SignalHandle m_signal;
};

}  // namespace zf

#endif  // ZEFFRAM_CONNECTION_INBOX_H_
