// CRingBuffer WriteRaw + ReadRaw of one block beside the natural alternative:
// a plain array the size of the ring's storage, with the block copied in and
// out by memcpy at the same walking offset (no lock, no wrap). Bytes counted
// once per block moved through.
//
// ring/...:      the send queue's capacity (1,048,576); an operation crosses
//                the end of the storage only now and then.
// ring_wrap/...: capacity equal to the block, so that nearly every write and
//                read is split in two at the end of the storage.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "counters.h"
#include "zeffram/ring_buffer.h"

namespace {

using zf::bench::CountBytes;

const unsigned int kQueueCapacity = 0x100000;

void RingWriteRead(benchmark::State& state, unsigned int capacity) {
    const unsigned int n = static_cast<unsigned int>(state.range(0));
    std::vector<unsigned char> in(n, 0x5A), out(n);
    CRingBuffer ring;
    if (!ring.Create(capacity)) {
        state.SkipWithError("Create failed");
        return;
    }
    for (auto _ : state) {
        ring.WriteRaw(in.data(), n);
        ring.ReadRaw(out.data(), n);
        benchmark::ClobberMemory();
    }
    CountBytes(state, n);
}

void MemcpyInOut(benchmark::State& state, unsigned int capacity) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x5A), out(n);
    std::vector<unsigned char> arena(std::size_t{capacity} + 1);
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + n > arena.size()) at = 0;
        std::memcpy(arena.data() + at, in.data(), n);
        std::memcpy(out.data(), arena.data() + at, n);
        at += n;
        benchmark::ClobberMemory();
    }
    CountBytes(state, n);
}

void RingQueue(benchmark::State& state) {
    RingWriteRead(state, kQueueCapacity);
}
void RingWrap(benchmark::State& state) {
    RingWriteRead(state, static_cast<unsigned int>(state.range(0)));
}
void MemcpyQueue(benchmark::State& state) {
    MemcpyInOut(state, kQueueCapacity);
}
void MemcpyWrap(benchmark::State& state) {
    MemcpyInOut(state, static_cast<unsigned int>(state.range(0)));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int bytes : {16, 1024, 65536}) b->Arg(bytes);
}

BENCHMARK(RingQueue)->Name("ring/zeffram_WriteRaw_ReadRaw")->Apply(Sizes);
BENCHMARK(MemcpyQueue)->Name("ring/memcpy_in_out")->Apply(Sizes);
BENCHMARK(RingWrap)->Name("ring_wrap/zeffram_WriteRaw_ReadRaw")->Apply(Sizes);
BENCHMARK(MemcpyWrap)->Name("ring_wrap/memcpy_in_out")->Apply(Sizes);

}  // namespace
