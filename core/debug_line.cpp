// Debug lines and their receiver. The receiver and its context are published
// together through a pointer to one of two slots; a change fills the slot not
// in use, publishes it, and waits until no line that might still hold the
// earlier slot is being delivered.
#include "core/debug_line.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "zeffram/zeffram.h"

namespace zf {
namespace {

struct Receiver {
    ZefframDebugReceiver function;
    void* context;
};

Receiver g_slots[2];
std::atomic<const Receiver*> g_receiver{nullptr};
std::atomic<int> g_deliveries{0};
std::atomic_flag g_changing = ATOMIC_FLAG_INIT;

// Wraps around; printed as a signed number.
std::atomic<std::uint32_t> g_tickTotal{0};

constexpr int kLineUnits = 256;

}  // namespace

void WriteDebugLine(DebugLineKind kind, unsigned int command) {
    const std::uint32_t tick = plat::TickCount();
    const std::uint32_t total = g_tickTotal.fetch_add(tick) + tick;
    const plat::LocalTime now = plat::NowLocal();
    char text[kLineUnits];
    const int length = std::snprintf(
        text, sizeof text, "%s cmd is %0x,TRID = %d,Time = %d:%d:%d:%d,Tick = %d\n",
        kind == DebugLineKind::kSend ? "send" : "Rev", command, static_cast<int>(plat::CurrentThreadId()), now.hour, now.minute, now.second,
        now.millisecond, static_cast<int>(total));
    zwchar line[kLineUnits];
    int units = 0;
    for (; units < length && units < kLineUnits - 1; ++units) {
        line[units] = static_cast<zwchar>(static_cast<unsigned char>(text[units]));
    }
    line[units] = 0;

    plat::DebugOutput(line);
    g_deliveries.fetch_add(1);
    if (const Receiver* receiver = g_receiver.load()) {
        receiver->function(line, receiver->context);
    }
    g_deliveries.fetch_sub(1);
}

}  // namespace zf

void SetZefframDebugReceiver(ZefframDebugReceiver receiver, void* context) {
    using zf::g_receiver;
    using zf::g_slots;
    while (zf::g_changing.test_and_set(std::memory_order_acquire)) zf::plat::SleepMs(1);
    // The slot not published now has no reader left: the change that retired
    // it waited for its deliveries.
    zf::Receiver* slot = g_receiver.load() == &g_slots[0] ? &g_slots[1] : &g_slots[0];
    slot->function = receiver;
    slot->context = context;
    g_receiver.store(receiver != nullptr ? slot : nullptr);
    while (zf::g_deliveries.load() != 0) zf::plat::SleepMs(1);
    zf::g_changing.clear(std::memory_order_release);
}
