// What the opaque handles of zeffram/c.h are: a connection with the
// listener that calls the C callbacks and, once enabled, its inbox; a package
// that opens CNetPackage's protected access position to the C functions.
#ifndef ZEFFRAM_CAPI_HANDLES_H_
#define ZEFFRAM_CAPI_HANDLES_H_

#include <atomic>
#include <memory>
#include <mutex>

#include "connection/inbox.h"
#include "zeffram/c.h"
#include "zeffram/zeffram.h"

namespace zf {
namespace capi {

// Calls the C callbacks of its connection handle. The callbacks are changed
// only while the listener is not registered (see zf_set_callbacks).
class CallbackListener : public IClientListener {
  public:
    explicit CallbackListener(zf_connection* owner) : m_owner(owner) {}

    bool OnCommand(CNetConnection*, unsigned short version, unsigned short command,
                   unsigned int length, unsigned char* payload) override {
        return m_onCommand == nullptr ||
               m_onCommand(m_context, m_owner, version, command, length, payload) != 0;
    }
    void OnReset(CNetConnection*) override {
        if (m_onReset != nullptr) m_onReset(m_context, m_owner);
    }

    zf_connection* m_owner;
    zf_command_fn m_onCommand = nullptr;
    zf_reset_fn m_onReset = nullptr;
    void* m_context = nullptr;
};

}  // namespace capi
}  // namespace zf

struct zf_connection {
    zf_connection() : callbacks(this) {}

    zf::capi::CallbackListener callbacks;
    std::mutex callbacksLock;  // serialises zf_set_callbacks
    // Created once by zf_inbox_enable (under inboxLock), then kept until the
    // handle is destroyed, so readers need no lock.
    std::atomic<zf::Inbox*> inbox{nullptr};
    std::unique_ptr<zf::Inbox> inboxStorage;
    std::mutex inboxLock;
    // Declared last, so destroyed first: its threads end before the
    // listeners they call go away.
    CNetConnection connection;
};

// CNetPackage with its protected position helpers reachable.
struct zf_package : CNetPackage {
    using CNetPackage::BytesLeft;
    using CNetPackage::Create;
    using CNetPackage::StepIn;
    bool reverse = false;
};

#endif  // ZEFFRAM_CAPI_HANDLES_H_
