// The interleaving shaker's hook: a point where the library may be made to
// give up the processor for a moment, so that tests can try many orders of
// what several threads do. The platform's own calls (locks, signals, waits,
// sockets, threads) pass one; code outside platform/ marks a point only where
// no platform call stands between two steps whose order matters.
//
// In a build without the shaker a point costs nothing.
#ifndef ZEFFRAM_PLATFORM_SHAKE_H_
#define ZEFFRAM_PLATFORM_SHAKE_H_

namespace zf {
namespace plat {

inline void ShakePoint() {}

}  // namespace plat
}  // namespace zf

#endif  // ZEFFRAM_PLATFORM_SHAKE_H_
