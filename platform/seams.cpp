// The test seams of the platform layer (platform/shake.h, platform/faults.h):
// the interleaving shaker's decisions and the armed fault. Standard C++ only;
// built into the library only with ZEFFRAM_SHAKER.
#include <cstdint>

#include "platform/faults.h"
#include "platform/shake.h"

#if defined(ZEFFRAM_SHAKER)

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace zf {
namespace plat {
namespace shake {

std::atomic<int> gMode{0};
std::atomic<bool> gFaultArmed{false};

namespace {

// Set once, before gMode becomes 2 (release), and read after it (acquire).
std::uint64_t gSeed = 0;
// Out of 65,536: a point yields when its roll is below gYieldBelow, sleeps
// when it is below gSleepBelow (>= gYieldBelow) otherwise.
std::uint32_t gYieldBelow = 0;
std::uint32_t gSleepBelow = 0;
std::atomic<std::uint64_t> gArrivals{0};

// splitmix64's finaliser: spreads every bit of x over the result.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// One thread's shaker state: its key (its place), its generator, how many
// threads it has started, and the fault scope it belongs to (0: none).
struct ThreadShake {
    bool placed;
    std::uint64_t key;
    std::uint64_t state;
    std::uint64_t children;
    std::uint32_t faultScope;
};
thread_local ThreadShake t = {};

void PlaceAt(std::uint64_t key) {
    t.placed = true;
    t.key = key;
    t.state = Mix(key) | 1;  // xorshift needs a state other than 0
    t.children = 0;
}

// A thread that no ThreadCreate placed takes its place from the order in
// which threads first arrive at a point.
void Place() {
    if (!t.placed) PlaceAt(Mix(gSeed ^ Mix(gArrivals.fetch_add(1) + 1)));
}

// xorshift64*.
std::uint64_t Next() {
    t.state ^= t.state >> 12;
    t.state ^= t.state << 25;
    t.state ^= t.state >> 27;
    return t.state * 0x2545F4914F6CDD1Dull;
}

bool ParseSeed(const char* text, std::uint64_t* seed) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (end == nullptr || *end != '\0') return false;
    *seed = static_cast<std::uint64_t>(value);
    return true;
}

// How hard a seed shakes: yields and sleeps per 65,536 points. Seeds differ
// in density too, so that both a few long pauses and many short ones get
// their turn.
struct Profile {
    std::uint32_t yields;
    std::uint32_t sleeps;
};
const Profile kProfiles[] = {{32768, 1024}, {8192, 256}, {2048, 64}, {16384, 2048}};

void ReadSeed() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::uint64_t seed = 0;
        if (!ParseSeed(std::getenv("ZEFFRAM_SHAKE_SEED"), &seed)) {
            gMode.store(1, std::memory_order_release);
            return;
        }
        gSeed = seed;
        const Profile& p = kProfiles[Mix(seed) % (sizeof kProfiles / sizeof kProfiles[0])];
        gYieldBelow = p.yields;
        gSleepBelow = p.yields + p.sleeps;
        gMode.store(2, std::memory_order_release);
    });
}

int Mode() {
    int mode = gMode.load(std::memory_order_acquire);
    if (mode == 0) {
        ReadSeed();
        mode = gMode.load(std::memory_order_acquire);
    }
    return mode;
}

// ---- Faults ----

std::mutex gFaultLock;
FaultCall gFaultCall = FaultCall::kCount;
std::uint32_t gFaultNth = 0;
int gFaultError = 0;
bool gFaultInjected = false;
std::uint32_t gFaultCalls[static_cast<int>(FaultCall::kCount)] = {};
std::uint32_t gLastScope = 0;          // under gFaultLock
std::atomic<std::uint32_t> gScope{0};  // the armed scope; 0: none

}  // namespace

void Shake() {
    if (Mode() != 2) return;
    Place();
    const std::uint64_t r = Next();
    const std::uint32_t roll = static_cast<std::uint32_t>(r >> 48);
    if (roll < gYieldBelow) {
        std::this_thread::yield();
    } else if (roll < gSleepBelow) {
        // Mostly tens to hundreds of microseconds; one sleep in sixteen
        // lasts a few milliseconds, longer than a time slice.
        const std::uint32_t draw = static_cast<std::uint32_t>(r >> 16);
        const std::uint32_t micros =
            (draw & 15u) == 0 ? 1000u + (draw >> 4) % 4000u : 10u + (draw >> 4) % 990u;
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
    }
}

Lineage Inherit() {
    Lineage lineage;
    if (Mode() == 2) {
        Place();
        lineage.key = Mix(t.key ^ Mix(++t.children));
    }
    const std::uint32_t scope = gScope.load();
    lineage.faultScope = scope != 0 && t.faultScope == scope ? scope : 0;
    return lineage;
}

void Adopt(const Lineage& lineage) {
    if (lineage.key != 0) PlaceAt(lineage.key);
    t.faultScope = lineage.faultScope;
}

bool Seed(std::uint64_t* seed) {
    if (Mode() != 2) return false;
    *seed = gSeed;
    return true;
}

int FaultFor(FaultCall call) {
    const std::uint32_t scope = gScope.load();
    if (scope == 0 || t.faultScope != scope) return 0;
    std::lock_guard<std::mutex> held(gFaultLock);
    if (!gFaultArmed.load() || gScope.load() != scope) return 0;
    const std::uint32_t n = ++gFaultCalls[static_cast<int>(call)];
    if (call != gFaultCall || n != gFaultNth || gFaultInjected) return 0;
    gFaultInjected = true;
    return gFaultError;
}

}  // namespace shake

bool ArmFault(FaultCall call, std::uint32_t nth, int error) {
    std::lock_guard<std::mutex> held(shake::gFaultLock);
    shake::gFaultCall = call;
    shake::gFaultNth = nth;
    // Any value but 0 tells a seam to fail; the creations report no number.
    shake::gFaultError = error != 0 ? error : -1;
    shake::gFaultInjected = false;
    for (std::uint32_t& n : shake::gFaultCalls) n = 0;
    const std::uint32_t scope = ++shake::gLastScope;
    shake::t.faultScope = scope;
    shake::gScope.store(scope);
    shake::gFaultArmed.store(true);
    return true;
}

void ClearFaults() {
    std::lock_guard<std::mutex> held(shake::gFaultLock);
    shake::gFaultArmed.store(false);
    shake::gScope.store(0);
}

bool FaultInjected() {
    std::lock_guard<std::mutex> held(shake::gFaultLock);
    return shake::gFaultInjected;
}

}  // namespace plat
}  // namespace zf

#else  // no shaker: nothing is ever injected

namespace zf {
namespace plat {

bool ArmFault(FaultCall, std::uint32_t, int) {
    return false;
}
void ClearFaults() {}
bool FaultInjected() {
    return false;
}

}  // namespace plat
}  // namespace zf

#endif
