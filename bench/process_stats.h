// What the end-to-end benchmark reads about its own process: resident memory
// (from /proc/self/statm), CPU time and a monotonic clock. Linux only, like
// the benchmarks. Thread-safe (no state).
#ifndef ZEFFRAM_BENCH_PROCESS_STATS_H_
#define ZEFFRAM_BENCH_PROCESS_STATS_H_

#include <cstdint>

namespace zf {
namespace bench {

// Resident set size in bytes; 0 when /proc/self/statm cannot be read.
std::uint64_t ResidentBytes();
// CPU time of all threads of the process so far (user + system), seconds.
double ProcessCpuSeconds();
// Monotonic wall-clock time, seconds.
double NowSeconds();

}  // namespace bench
}  // namespace zf

#endif  // ZEFFRAM_BENCH_PROCESS_STATS_H_
