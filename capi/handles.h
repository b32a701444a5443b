// What the opaque handles of zeffram/c.h are: a connection with the
// listener that calls the C callbacks and, once enabled, its inbox; a package
// that opens CNetPackage's protected access position to the C functions.
#ifndef ZEFFRAM_CAPI_HANDLES_H_
#define ZEFFRAM_CAPI_HANDLES_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "connection/inbox.h"
#include "zeffram/c.h"
#include "zeffram/zeffram.h"

namespace zf {
namespace capi {

// Calls the C callbacks of its connection handle. Each call takes the
// callbacks as they are when it begins; Set waits only for a call that began
// with the old ones, and holds no lock while it waits, so that a callback may
// call it (and other threads may call it at the same time).
class CallbackListener : public IClientListener {
  public:
    explicit CallbackListener(zf_connection* owner) : m_owner(owner) {}

    bool OnCommand(CNetConnection*, unsigned short version, unsigned short command,
                   unsigned int length, unsigned char* payload) override {
        const Callbacks now = Begin();
        const bool keep = now.onCommand == nullptr || now.onCommand(now.context, m_owner, version,
                                                                    command, length, payload) != 0;
        End();
        return keep;
    }
    void OnReset(CNetConnection*) override {
        const Callbacks now = Begin();
        if (now.onReset != nullptr) now.onReset(now.context, m_owner);
        End();
    }

    // Replaces the callbacks. On another thread than the one in a call that
    // began with the old ones, returns once that call has returned.
    void Set(zf_command_fn onCommand, zf_reset_fn onReset, void* context) {
        std::unique_lock<std::mutex> held(m_lock);
        m_callbacks = Callbacks{onCommand, onReset, context};
        const std::uint64_t set = ++m_version;
        if (m_calling && m_caller == std::this_thread::get_id()) return;
        m_done.wait(held, [&] { return !m_calling || m_callVersion >= set; });
    }

  private:
    struct Callbacks {
        zf_command_fn onCommand;
        zf_reset_fn onReset;
        void* context;
    };

    Callbacks Begin() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calling = true;
        m_callVersion = m_version;
        m_caller = std::this_thread::get_id();
        return m_callbacks;
    }
    void End() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calling = false;
        m_done.notify_all();
    }

    zf_connection* const m_owner;
    std::mutex m_lock;
    std::condition_variable m_done;
    Callbacks m_callbacks{nullptr, nullptr, nullptr};
    std::uint64_t m_version = 0;      // raised by every Set
    bool m_calling = false;           // a call is in progress (one at a time)
    std::uint64_t m_callVersion = 0;  // the version that call began with
    std::thread::id m_caller;
};

}  // namespace capi
}  // namespace zf

struct zf_connection {
    // The callbacks listener stays registered, first, for the handle's life;
    // without callbacks it accepts every frame.
    zf_connection() : callbacks(this) { connection.AddClientListener(&callbacks); }

    zf::capi::CallbackListener callbacks;
    // Created once by zf_inbox_enable (under inboxLock), then kept until the
    // handle is destroyed, so readers need no lock.
    std::atomic<zf::Inbox*> inbox{nullptr};
    std::unique_ptr<zf::Inbox> inboxStorage;
    // The ready list of the group set with zf_set_group, which the inbox
    // reports to (under inboxLock).
    std::shared_ptr<zf::ReadyList> ready;
    std::mutex inboxLock;
    // Declared last, so destroyed first: its threads end before the
    // listeners they call go away.
    CNetConnection connection;
};

struct zf_group {
    explicit zf_group(std::uint32_t threads) : ready(new zf::ReadyList), group(threads) {}
    // The inboxes of the connections set to the group that have entries
    // (zf_group_poll_ready); each of them shares it.
    std::shared_ptr<zf::ReadyList> ready;
    CNetConnectionGroup group;
};

// CNetPackage with its protected position helpers reachable.
struct zf_package : CNetPackage {
    using CNetPackage::BytesLeft;
    using CNetPackage::Create;
    using CNetPackage::StepIn;
    bool reverse = false;
};

#endif  // ZEFFRAM_CAPI_HANDLES_H_
