// The C interface's connection calls: lifetime, server, opening and closing,
// frames, and both ways of receiving (the options are capi/options.cpp).
#include <algorithm>

#include "capi/guard.h"
#include "capi/handles.h"
#include "capi/text.h"

using zf::capi::Flag;
using zf::capi::Guard;
using zf::capi::GuardVoid;

namespace {

// Brackets a call that may close the connection: a daemon waiting for room
// in the inbox must not wait for a poller while the connection closes.
class Closing {
  public:
    // The inbox pointer is loaded once and kept, so the destructor calls EndClosing on the very
    // inbox that got BeginClosing, even if zf_inbox_enable stores one while the bracket is open. A
    // connection with no inbox at this point gets a bracket that does nothing.
    explicit Closing(zf_connection& c) : m_inbox(c.inbox.load()) {
        if (m_inbox != nullptr) m_inbox->BeginClosing();
    }
    ~Closing() {
        if (m_inbox != nullptr) m_inbox->EndClosing();
    }
    // A copy would call EndClosing a second time for a single BeginClosing.
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

  private:
    // Borrowed from the connection, which holds the inbox in inboxStorage; the bracket must
    // therefore end before the connection is deleted.
    zf::Inbox* m_inbox;
};

}  // namespace

extern "C" {

zf_connection* zf_connection_create(void) {
    try {
        return new zf_connection;
    } catch (...) {
        return nullptr;  // memory ran out (the connection allocates its state too)
    }
}

void zf_connection_destroy(zf_connection* connection) {
    GuardVoid(connection, [](zf_connection& c) {
        // The closing bracket stays open: the handle goes away with it. Off
        // its group's ready list first, so that no poller is handed it.
        if (zf::Inbox* inbox = c.inbox.load()) {
            inbox->Attach(nullptr, nullptr);
            // A Closing object cannot be used here: its destructor would run at the end of the
            // lambda and touch the inbox after the delete below has taken it away together with
            // the connection.
            inbox->BeginClosing();
        }
        delete &c;
    });
}

int zf_set_server(zf_connection* connection, const char* host, uint16_t port, int is_domain_name) {
    return Guard(connection, 0, [&](zf_connection& c) {
        // The converted text lives until the lambda returns, so the pointer from Get() holds for
        // the whole call that receives it. Only Ok() is tested here, whereas zf_set_server_host
        // also refuses a null Get(). A return of 1 means that the server was passed on, not that
        // the host can be reached.
        const zf::capi::WideArg text(host);
        if (!text.Ok()) return 0;
        c.connection.SetServer(text.Get(), port, is_domain_name != 0);
        return 1;
    });
}

int zf_set_server_host(zf_connection* connection, const char* host, uint16_t port) {
    return Guard(connection, 0, [&](zf_connection& c) {
        const zf::capi::WideArg text(host);
        if (text.Get() == nullptr || !text.Ok()) return 0;
        c.connection.SetServerHost(text.Get(), port);
        return 1;
    });
}

int zf_connect(zf_connection* connection) {
    return Guard(connection, 0, [](zf_connection& c) { return Flag(c.connection.Connect()); });
}

void zf_disconnect(zf_connection* connection) {
    GuardVoid(connection, [](zf_connection& c) {
        // Declared before the call so that it is destroyed after it: EndClosing runs once
        // Disconnect has returned, and also if it throws.
        const Closing closing(c);
        c.connection.Disconnect();
    });
}

uint32_t zf_disconnect_after_sending(zf_connection* connection, uint32_t milliseconds) {
    return Guard(connection, 0u, [&](zf_connection& c) {
        const Closing closing(c);
        // The result is computed before the bracket is destroyed, so the inbox stays in its
        // closing state for the whole wait, however many milliseconds that takes.
        return c.connection.DisconnectAfterSending(milliseconds);
    });
}

int zf_wait_for_disconnecting(zf_connection* connection, uint32_t milliseconds) {
    return Guard(connection, 0, [&](zf_connection& c) {
        return Flag(c.connection.WaitForDisconnecting(milliseconds));
    });
}

void zf_flush(zf_connection* connection) {
    GuardVoid(connection, [](zf_connection& c) { c.connection.Flush(); });
}

zf_group* zf_group_create(uint32_t threads) {
    try {
        return new zf_group(threads);
    } catch (...) {
        return nullptr;
    }
}

void zf_group_destroy(zf_group* group) {
    GuardVoid(group, [](zf_group& g) {
        // Its waiters wake (the handle stays set), and no inbox lists itself
        // on it again.
        g.ready->Close();
        delete &g;
    });
}

uint32_t zf_group_thread_count(zf_group* group) {
    return Guard(group, 0u, [](zf_group& g) { return g.group.GetThreadCount(); });
}

uint32_t zf_group_connection_count(zf_group* group) {
    return Guard(group, 0u, [](zf_group& g) { return g.group.GetConnectionCount(); });
}

// A null group takes the connection out of its group: SetGroup gets null, and so does the inbox's
// ready list.
int zf_set_group(zf_connection* connection, zf_group* group) {
    return Guard(connection, 0, [&](zf_connection& c) {
        c.connection.SetGroup(group != nullptr ? &group->group : nullptr);
        // The lock pairs with the one in zf_inbox_enable, so the order of the two calls does not
        // matter. If the inbox exists already, it is attached below; if it comes later,
        // zf_inbox_enable finds c.ready set and attaches it there.
        std::lock_guard<std::mutex> guard(c.inboxLock);
        c.ready = group != nullptr ? group->ready : nullptr;
        if (c.inboxStorage != nullptr) c.inboxStorage->Attach(c.ready, &c);
        return 1;
    });
}

uint32_t zf_clear_send_queue(zf_connection* connection) {
    return Guard(connection, 0u, [](zf_connection& c) { return c.connection.ClearSendQueue(); });
}

int zf_last_error(zf_connection* connection) {
    return Guard(connection, ZF_ERROR_INVALID_ARGUMENT,
                 [](zf_connection& c) { return c.connection.GetLastError(); });
}

int zf_proxy_error(zf_connection* connection) {
    return Guard(connection, 0, [](zf_connection& c) { return c.connection.GetProxyError(); });
}

int zf_reset_reason(zf_connection* connection) {
    return Guard(connection, -1,
                 [](zf_connection& c) { return static_cast<int>(c.connection.GetResetReason()); });
}

int zf_send(zf_connection* connection, const void* data, uint32_t length) {
    return Guard(connection, -1, [&](zf_connection& c) { return c.connection.Send(data, length); });
}

int zf_receive(zf_connection* connection, void* buffer, uint32_t size) {
    // The method's own number is returned instead of a flag, as in zf_send and zf_peek, and the
    // fallback is -1 so that it differs from a result of 0.
    return Guard(connection, -1,
                 [&](zf_connection& c) { return c.connection.Receive(buffer, size); });
}

int zf_peek(zf_connection* connection, void* buffer, uint32_t size) {
    return Guard(connection, -1, [&](zf_connection& c) { return c.connection.Peek(buffer, size); });
}

int zf_enable_non_block_io(zf_connection* connection, int enable) {
    return Guard(connection, 0, [&](zf_connection& c) {
        return Flag(c.connection.EnableNonBlockIO(enable != 0));
    });
}

// The C++ methods take the payload as unsigned char* but only read it.
int zf_send_command(zf_connection* connection, uint16_t command, uint32_t length,
                    const uint8_t* payload) {
    return Guard(connection, 0, [&](zf_connection& c) {
        return Flag(c.connection.SendCommand(command, length, const_cast<uint8_t*>(payload)));
    });
}

int zf_send_command_v100(zf_connection* connection, uint16_t command, uint32_t length,
                         const uint8_t* payload) {
    return Guard(connection, 0, [&](zf_connection& c) {
        return Flag(c.connection.SendCommand_V100(command, length, const_cast<uint8_t*>(payload)));
    });
}

int zf_send_command_v110(zf_connection* connection, uint16_t command, uint32_t length,
                         const uint8_t* payload) {
    return Guard(connection, 0, [&](zf_connection& c) {
        return Flag(c.connection.SendCommand_V110(command, length, const_cast<uint8_t*>(payload)));
    });
}

void zf_reset_counter(zf_connection* connection) {
    GuardVoid(connection, [](zf_connection& c) { c.connection.ResetCounter(); });
}

int zf_send_package(zf_connection* connection, zf_package* package) {
    // Guard is handed only the connection, so the package needs its own test before the lambda
    // dereferences it.
    if (package == nullptr) return 0;
    return Guard(connection, 0,
                 [&](zf_connection& c) { return Flag(c.connection.SendNetPackage(*package)); });
}

int zf_set_callbacks(zf_connection* connection, zf_command_fn on_command, zf_reset_fn on_reset,
                     void* context) {
    return Guard(connection, 0, [&](zf_connection& c) {
        c.callbacks.Set(on_command, on_reset, context);
        return 1;
    });
}

int zf_inbox_enable(zf_connection* connection, uint32_t max_entries, uint32_t max_bytes) {
    return Guard(connection, 0, [&](zf_connection& c) {
        // Held over both the test and the creation, so two threads enabling at once cannot each
        // build an inbox and register two listeners.
        std::lock_guard<std::mutex> guard(c.inboxLock);
        if (c.inboxStorage != nullptr) {
            // A repeated call changes only the bounds. The inbox object stays the same, so
            // pointers that pollers have already loaded remain good.
            c.inboxStorage->SetBounds(max_entries, max_bytes);
            return 1;
        }
        std::unique_ptr<zf::Inbox> inbox(new zf::Inbox(max_entries, max_bytes));
        // Attached before it becomes a listener, so that the first frame to arrive already finds
        // the ready list.
        if (c.ready != nullptr) inbox->Attach(c.ready, &c);
        c.connection.AddClientListener(inbox.get());
        // Pollers load this pointer without taking inboxLock, so it is stored only when the inbox
        // is fully set up; until then they get ZF_POLL_NO_INBOX. The move below hands over
        // ownership without changing the address.
        c.inbox.store(inbox.get());
        c.inboxStorage = std::move(inbox);
        return 1;
    });
}

int zf_inbox_poll(zf_connection* connection, uint32_t timeout_ms, uint16_t* version,
                  uint16_t* command, void* buffer, uint32_t capacity, uint32_t* length) {
    return zf_inbox_poll_cause(connection, timeout_ms, version, command, buffer, capacity, length,
                               nullptr, nullptr);
}

int zf_inbox_poll_cause(zf_connection* connection, uint32_t timeout_ms, uint16_t* version,
                        uint16_t* command, void* buffer, uint32_t capacity, uint32_t* length,
                        int* reason, int* error) {
    // Set before Guard, so both outputs hold defined values on every return, including the one for
    // a connection without an inbox.
    if (reason != nullptr) *reason = ZF_RESET_NONE;
    if (error != nullptr) *error = 0;
    return Guard(connection, ZF_POLL_NO_INBOX, [&](zf_connection& c) {
        zf::Inbox* inbox = c.inbox.load();
        if (inbox == nullptr) return ZF_POLL_NO_INBOX;
        switch (
            inbox->Poll(timeout_ms, version, command, buffer, capacity, length, reason, error)) {
            case zf::Inbox::Taken::kFrame:
                return ZF_POLL_FRAME;
            case zf::Inbox::Taken::kReset:
                return ZF_POLL_RESET;
            case zf::Inbox::Taken::kTooSmall:
                return ZF_POLL_TOO_SMALL;
            case zf::Inbox::Taken::kNone:
                // Leaves the switch for the ZF_POLL_NONE below, which means that an inbox exists
                // but gave nothing, unlike ZF_POLL_NO_INBOX.
                break;
        }
        return ZF_POLL_NONE;
    });
}

uint32_t zf_inbox_count(zf_connection* connection) {
    return Guard(connection, 0u, [](zf_connection& c) {
        zf::Inbox* inbox = c.inbox.load();
        // Zero stands for an empty inbox as well as for none; zf_inbox_poll tells the two apart.
        return inbox != nullptr ? static_cast<uint32_t>(inbox->Count()) : 0u;
    });
}

intptr_t zf_group_wait_handle(zf_group* group) {
    return Guard(group, intptr_t{-1}, [](zf_group& g) { return g.ready->WaitHandle(); });
}

// Fills at most count entries and returns how many it wrote. A handle already returned is not
// withdrawn when its connection is destroyed, so the caller must not use it after that.
size_t zf_group_poll_ready(zf_group* group, zf_connection** connections, size_t count) {
    if (connections == nullptr) return 0;
    return Guard(group, size_t{0}, [&](zf_group& g) {
        // The list's keys are the connection handles themselves.
        void* keys[64];
        size_t taken = 0;
        while (taken < count) {
            const size_t n =
                g.ready->Take(keys, std::min(count - taken, sizeof keys / sizeof *keys));
            for (size_t i = 0; i < n; ++i)
                connections[taken + i] = static_cast<zf_connection*>(keys[i]);
            taken += n;
            if (n == 0) break;
        }
        return taken;
    });
}

intptr_t zf_inbox_wait_handle(zf_connection* connection) {
    return Guard(connection, intptr_t{-1}, [](zf_connection& c) {
        zf::Inbox* inbox = c.inbox.load();
        // Without an inbox the result is -1, the same as Guard's fallback, so a caller has one
        // value to test before waiting.
        return inbox != nullptr ? inbox->WaitHandle() : intptr_t{-1};
    });
}

}  // extern "C"
