// Debug lines and their receiver. The receiver and its context are published
// together through a pointer to one of two slots. A line counts itself on the
// slot it found and delivers only if that slot is still the published one; a
// change fills the other slot, publishes it, and waits until no line is
// counted on the slot it retired.
#include "core/debug_line.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "zeffram/library.h"

namespace zf {
namespace {

struct Receiver {
    ZefframDebugReceiver function;
    void* context;
    std::atomic<int> deliveries;
};

Receiver g_slots[2];
std::atomic<Receiver*> g_receiver{nullptr};
std::atomic_flag g_changing = ATOMIC_FLAG_INIT;

void Deliver(const zwchar* line) {
    for (;;) {
        Receiver* slot = g_receiver.load();
        if (slot == nullptr) return;
        slot->deliveries.fetch_add(1);
        if (g_receiver.load() == slot) {
            slot->function(line, slot->context);
            slot->deliveries.fetch_sub(1);
            return;
        }
        slot->deliveries.fetch_sub(1);  // changed meanwhile: look again
    }
}

// Wraps around; printed as a signed number.
std::atomic<std::uint32_t> g_tickTotal{0};

constexpr int kLineUnits = 256;

// The platform's last answer: the tick it was asked at, shifted up one bit,
// and the answer in bit 0; kNeverAsked before the first question. Threads
// that ask at the same moment may each ask; any of their answers is right.
constexpr std::uint64_t kNeverAsked = ~std::uint64_t{0};
std::atomic<std::uint64_t> g_listened{kNeverAsked};

bool PlatformListened(std::uint32_t tick) {
    std::uint64_t last = g_listened.load(std::memory_order_relaxed);
    if (last == kNeverAsked || tick - static_cast<std::uint32_t>(last >> 1) >= kListenRecheckMs) {
        last = std::uint64_t{tick} << 1 | (plat::DebugOutputListened() ? 1u : 0u);
        g_listened.store(last, std::memory_order_relaxed);
    }
    return (last & 1u) != 0;
}

}  // namespace

bool DebugLineWanted(std::uint32_t tick) {
    return PlatformListened(tick) || g_receiver.load() != nullptr;
}

void SkipDebugLines(std::uint32_t tick, std::uint32_t count) {
    g_tickTotal.fetch_add(tick * count);
}

void WriteDebugLine(DebugLineKind kind, unsigned int command, std::uint32_t tick) {
    const std::uint32_t total = g_tickTotal.fetch_add(tick) + tick;
    const bool listened = PlatformListened(tick);
    if (!listened && g_receiver.load() == nullptr) return;
    const plat::LocalTime now = plat::NowLocal();
    char text[kLineUnits];
    const int length =
        std::snprintf(text, sizeof text, "%s cmd is %0x,TRID = %d,Time = %d:%d:%d:%d,Tick = %d\n",
                      kind == DebugLineKind::kSend ? "send" : "Rev", command,
                      static_cast<int>(plat::CurrentThreadId()), now.hour, now.minute, now.second,
                      now.millisecond, static_cast<int>(total));
    zwchar line[kLineUnits];
    int units = 0;
    for (; units < length && units < kLineUnits - 1; ++units) {
        line[units] = static_cast<zwchar>(static_cast<unsigned char>(text[units]));
    }
    line[units] = 0;

    if (listened) plat::DebugOutput(line);
    Deliver(line);
}

}  // namespace zf

void SetZefframDebugReceiver(ZefframDebugReceiver receiver, void* context) {
    using zf::g_receiver;
    using zf::g_slots;
    while (zf::g_changing.test_and_set(std::memory_order_acquire)) zf::plat::SleepMs(1);
    // No line reads the unpublished slot: it only counts itself there and
    // looks again.
    zf::Receiver* retired = g_receiver.load();
    zf::Receiver* slot = retired == &g_slots[0] ? &g_slots[1] : &g_slots[0];
    slot->function = receiver;
    slot->context = context;
    g_receiver.store(receiver != nullptr ? slot : nullptr);
    if (retired != nullptr) {
        while (retired->deliveries.load() != 0) zf::plat::SleepMs(1);
    }
    zf::g_changing.clear(std::memory_order_release);
}
