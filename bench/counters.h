// Rate counters shared by the benchmark cases.
#ifndef ZEFFRAM_BENCH_COUNTERS_H_
#define ZEFFRAM_BENCH_COUNTERS_H_

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace zf {
namespace bench {

// Reports bytes/s from the bytes one iteration moves.
inline void CountBytes(benchmark::State& state, std::size_t perIteration) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(perIteration));
}

// Reports items/s from the items one iteration handles.
inline void CountItems(benchmark::State& state, std::int64_t perIteration = 1) {
    state.SetItemsProcessed(state.iterations() * perIteration);
}

}  // namespace bench
}  // namespace zf

#endif  // ZEFFRAM_BENCH_COUNTERS_H_
