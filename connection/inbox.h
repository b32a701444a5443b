// Inbox: a listener that copies every received frame and every reset of a
// connection into a bounded queue, for callers that take them out at their
// own pace (event loops, other languages) instead of being called on the
// daemon thread. A wait handle (platform SignalHandle) is set while the queue
// is not empty, so that a poll(), select() or WaitForMultipleObjects loop can
// wait on it; it is made on the first WaitHandle(), so an inbox that nobody
// waits on alone costs no descriptor. Attached to a ReadyList, the inbox
// lists itself there whenever an entry arrives, so that one wait handle
// serves many inboxes (the connections of a group).
//
// Bounds: when a frame does not fit (entry count or payload bytes), the
// daemon thread waits in OnCommand until a Poll makes room, so the server's
// further bytes stay in TCP and nothing is dropped. A frame larger than the
// byte bound is taken once the queue is empty. Resets never wait. While
// closing (between BeginClosing and EndClosing), and on a daemon thread whose
// connection has been closed, frames do not wait either and go in beyond the
// bounds: the thread that closes the connection (or the next Connect) waits
// for the daemon, which must not wait for a poller that may be that thread.
//
// Thread safety: every member may be called from any thread. Lock order: an
// inbox's lock, then its ReadyList's.
#ifndef ZEFFRAM_CONNECTION_INBOX_H_
#define ZEFFRAM_CONNECTION_INBOX_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "zeffram/client_listener.h"

namespace zf {

// The inboxes that have had an entry since they were last taken, in the
// order they were listed, and a wait handle that is set while any is listed.
// Each inbox is listed at most once; Take unlists what it returns.
class ReadyList {
  public:
    // One inbox's place in the list, owned by the inbox.
    struct Slot {
        void* key = nullptr;  // what Take returns for it
        bool listed = false;  // guarded by the list's lock
    };

    ReadyList() = default;
    ~ReadyList();
    ReadyList(const ReadyList&) = delete;
    ReadyList& operator=(const ReadyList&) = delete;

    // Lists the slot unless it is listed already or the list is closed.
    void Add(Slot* slot);
    // Unlists the slot (it is listed no more after this returns).
    void Remove(Slot* slot);
    // Writes the keys of up to count listed slots, oldest first, unlists
    // them and returns how many.
    std::size_t Take(void** keys, std::size_t count);
    // The OS object that is set while slots are listed, made on the first
    // call; -1 when it could not be made. After Close it stays set.
    std::intptr_t WaitHandle();
    // Unlists everything for good and sets the wait handle, so that a wait
    // on it returns; Add does nothing from then on.
    void Close();

  private:
    // REQUIRES: m_lock held.
    void Signal(bool set);

    std::mutex m_lock;
    std::vector<Slot*> m_listed;
    bool m_closed = false;
    plat::SignalHandle m_signal = nullptr;
};

class Inbox : public IClientListener {
  public:
    static const std::uint32_t kDefaultMaxEntries = 4096;
    static const std::uint32_t kDefaultMaxBytes = 4u << 20;

    enum class Taken { kNone, kFrame, kReset, kTooSmall };

    // 0 for a bound selects its default.
    Inbox(std::uint32_t maxEntries, std::uint32_t maxBytes);
    ~Inbox() override;
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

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

    // The OS object that is ready while entries wait (SignalNativeHandle),
    // made on the first call; -1 when it could not be made.
    std::intptr_t WaitHandle();

    // Lists the inbox on list (null: on none) under key from now on: at once
    // when entries wait, then whenever one arrives while it is not listed.
    void Attach(std::shared_ptr<ReadyList> list, void* key);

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
    plat::SignalHandle m_signal = nullptr;
    std::shared_ptr<ReadyList> m_ready;
    ReadyList::Slot m_slot;
};

}  // namespace zf

#endif  // ZEFFRAM_CONNECTION_INBOX_H_
