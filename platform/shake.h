// The interleaving shaker's hook: a point where the library may be made to
// give up the processor for a moment, so that tests can try many orders of
// what several threads do. The platform's own calls (locks, signals, waits,
// sockets, threads) pass one; code outside platform/ marks a point only where
// no platform call stands between two steps whose order matters.
//
// In a build without the shaker a point costs nothing. The test builds have
// it (CMake option ZEFFRAM_SHAKER, which defines the macro of that name); a
// point there costs one relaxed load until the environment variable
// ZEFFRAM_SHAKE_SEED holds a seed (a decimal or 0x-prefixed number, read
// once, at the first point). With a seed each point yields, sleeps for a
// moment or goes straight on, as a generator of the thread's own decides:
// its sequence follows from the seed and the thread's place in the process
// (the creating thread and the order of creation for threads started with
// ThreadCreate, the order of first arrival for any other), so a failing seed
// tried again replays every thread's choices. Which thread reaches which
// point first still depends on the system: a replay makes a fault likely
// again, not certain.
#ifndef ZEFFRAM_PLATFORM_SHAKE_H_
#define ZEFFRAM_PLATFORM_SHAKE_H_

#include <cstdint>

#if defined(ZEFFRAM_SHAKER)
#include <atomic>
#endif

namespace zf {
namespace plat {

namespace shake {

// What a new thread takes over from the thread that created it: its place
// in the creator's lineage, which fixes its generator, and the scope of the
// armed faults (platform/faults.h).
struct Lineage {
#if defined(ZEFFRAM_SHAKER)
    std::uint64_t key = 0;
    std::uint32_t faultScope = 0;
#endif
};

#if defined(ZEFFRAM_SHAKER)
// 0: the seed has not been read yet; 1: no seed (points do nothing);
// 2: shaking.
extern std::atomic<int> gMode;
// The slow path of ShakePoint: reads the seed the first time, then decides.
void Shake();
// On the creating thread, for the thread it is about to create.
Lineage Inherit();
// First thing on a thread started with ThreadCreate.
void Adopt(const Lineage& lineage);
// The seed in force, and whether there is one (the test harness prints it
// with a failure).
bool Seed(std::uint64_t* seed);
#else
inline Lineage Inherit() {
    return Lineage();
}
inline void Adopt(const Lineage&) {}
inline bool Seed(std::uint64_t*) {
    return false;
}
#endif

}  // namespace shake

#if defined(ZEFFRAM_SHAKER)
inline void ShakePoint() {
    if (shake::gMode.load(std::memory_order_relaxed) != 1) shake::Shake();
}
#else
inline void ShakePoint() {}
#endif

}  // namespace plat
}  // namespace zf

#endif  // ZEFFRAM_PLATFORM_SHAKE_H_
