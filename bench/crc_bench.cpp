// The V110 trailer beside the plain byte-wise table CRC-16/XMODEM (16-bit
// running value, same table) that bounds it, and beside memcpy of the same
// bytes; and the whole V110 frame build as SendCommand_V110 does it (payload
// copied into the staging area, then header, scramble and trailer in place)
// beside a memcpy followed by the plain CRC.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "counters.h"
#include "protocol/frames.h"

namespace {

using zf::bench::CountBytes;

namespace frames = zf::frames;

// Fills n bytes with a fixed pattern, so cases of equal size work on identical data in every run.
// The values wrap modulo 256: i = 0, 1, 2 give 7, 138 and 13 (269 - 256). As 131 is odd, each 256
// consecutive bytes hold every byte value once.
std::vector<unsigned char> Input(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

std::uint16_t PlainCrc16(const unsigned char* bytes, std::size_t n) {
    unsigned int crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The top byte of the running value, XORed with the input byte, picks the table entry; the
        // mask then drops the bits that the shift pushed above bit 15. Each lookup needs the
        // previous result, so the bytes form one serial chain. With n = 0 the result is 0.
        crc = ((crc << 8) ^ frames::kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFFu]) & 0xFFFFu;
    }
    return static_cast<std::uint16_t>(crc);
}

void CrcZeffram(benchmark::State& state) {
    const std::vector<unsigned char> in = Input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(frames::Crc(in.data(), in.size()));
    CountBytes(state, in.size());
}

void CrcPlain16(benchmark::State& state) {
    const std::vector<unsigned char> in = Input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(PlainCrc16(in.data(), in.size()));
    CountBytes(state, in.size());
}

void CrcMemcpy(benchmark::State& state) {
    const std::vector<unsigned char> in = Input(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
    CountBytes(state, in.size());
}

void V110BuildZeffram(benchmark::State& state) {
    const std::vector<unsigned char> payload = Input(static_cast<std::size_t>(state.range(0)));
    // Allocated once, outside the timed loop; it must hold the header, the largest payload from
    // Sizes and the trailer.
    std::vector<unsigned char> frame(frames::kV110MaxFrame);
    std::uint32_t sequence = 0x12345601;
    for (auto _ : state) {
        // The payload is copied afresh on each pass because sealing scrambles it in place;
        // otherwise the next pass would start from scrambled bytes.
        std::memcpy(frame.data() + frames::kV110HeaderSize, payload.data(), payload.size());
        frames::SealV110(frame.data(), frames::kClientMarkerV110, 0x4003, sequence++,
                         payload.size());
        benchmark::ClobberMemory();
    }
    CountBytes(state, payload.size());
}

void V110BuildMemcpyCrc(benchmark::State& state) {
    const std::vector<unsigned char> payload = Input(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> frame(frames::kV110MaxFrame);
    for (auto _ : state) {
        std::memcpy(frame.data() + frames::kV110HeaderSize, payload.data(), payload.size());
        // The CRC runs over header and payload, as one span. Nothing writes a header here, so
        // those bytes keep the vector's initial zeros.
        benchmark::DoNotOptimize(
            PlainCrc16(frame.data(), frames::kV110HeaderSize + payload.size()));
        benchmark::ClobberMemory();
    }
    // Counts the payload alone, as V110BuildZeffram does, so the two rates compare directly.
    CountBytes(state, payload.size());
}

// Each value reaches the cases as state.range(0) and is appended to the case name, as in
// crc/memcpy/16.
void Sizes(benchmark::internal::Benchmark* b) {
    for (int bytes : {16, 1024, 65524}) b->Arg(bytes);
}

BENCHMARK(CrcZeffram)->Name("crc/zeffram_GetCRC")->Apply(Sizes);
BENCHMARK(CrcPlain16)->Name("crc/plain_crc16_table")->Apply(Sizes);
BENCHMARK(CrcMemcpy)->Name("crc/memcpy")->Apply(Sizes);
BENCHMARK(V110BuildZeffram)->Name("v110_build/zeffram_copy_SealV110")->Apply(Sizes);
BENCHMARK(V110BuildMemcpyCrc)->Name("v110_build/memcpy_then_plain_crc16")->Apply(Sizes);

}  // namespace
