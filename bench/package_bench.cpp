// CNetPackage typed writes and reads of each width, and strings, beside the
// plain alternative of a bounds test and a memcpy into a byte array. Each
// iteration moves 16 values (items are values).
#include <benchmark/benchmark.h>

#include <cstring>

#include "counters.h"
#include "zeffram/net_package.h"

namespace {

using zf::bench::CountItems;

const int kValues = 16;
// Room for 16 values of the widest type used here, 8 bytes, so the 64-bit runs fill the 128 bytes
// exactly and the narrower ones stay well inside.
const int kCapacity = 16 * 8;

template <typename T>
void PackageWrite(benchmark::State& state) {
    unsigned char buffer[kCapacity];
    CNetPackage package;
    package.Create(0x0100, 1, kCapacity, buffer);
    // The cast keeps the number rather than the bit pattern, so the float runs store 90.0f.
    T value = static_cast<T>(0x5A);
    for (auto _ : state) {
        package.ResetAccessPointer();
        // The 16 writes follow the reset at the head of the iteration, so each pass covers the
        // same values again instead of running on towards the end of the buffer.
        for (int i = 0; i < kValues; ++i) package << value;
        benchmark::ClobberMemory();
    }
    CountItems(state, kValues);
}

template <typename T>
void PackageRead(benchmark::State& state) {
    // Zero filled because this benchmark writes no values of its own before reading; without it
    // the reads would load indeterminate bytes.
    unsigned char buffer[kCapacity] = {};
    CNetPackage package;
    package.Create(0x0100, 1, kCapacity, buffer);
    T value{};
    for (auto _ : state) {
        package.ResetAccessPointer();
        for (int i = 0; i < kValues; ++i) {
            package >> value;
            // Inside the inner loop, so that every one of the 16 values counts as used and no read
            // can be dropped because a later one overwrites it.
            benchmark::DoNotOptimize(value);
        }
    }
    CountItems(state, kValues);
}

// A bounds test and a memcpy per value, through a non-inlined call as the
// package's exported operators are.
struct Plain {
    unsigned char* data;
    unsigned int capacity;
    // Must stay at or below capacity: the bounds tests subtract the two as unsigned numbers, and a
    // larger position would wrap to a huge remainder and pass.
    unsigned int position;
};

template <typename T>
__attribute__((noinline)) void PlainPut(Plain& p, T value) {
    // Compares the bytes left, not the end offset, so the sum cannot overflow. With 8-byte values
    // and capacity 128, position 120 leaves 8 and the write goes ahead; position 128 leaves 0 and
    // the value is silently dropped, with position unchanged.
    if (p.capacity - p.position < sizeof value) return;
    // memcpy makes any position valid, whatever the alignment of T.
    std::memcpy(p.data + p.position, &value, sizeof value);
    p.position += sizeof value;
}

template <typename T>
void PlainWrite(benchmark::State& state) {
    unsigned char buffer[kCapacity];
    Plain plain{buffer, kCapacity, 0};
    T value = static_cast<T>(0x5A);
    for (auto _ : state) {
        // Without the rewind, later iterations of the 64-bit run would find the array full and
        // time just the failed bounds test.
        plain.position = 0;
        for (int i = 0; i < kValues; ++i) PlainPut(plain, value);
        benchmark::ClobberMemory();
    }
    CountItems(state, kValues);
}

template <typename T>
__attribute__((noinline)) void PlainGet(Plain& p, T& value) {
    // When too few bytes are left, value keeps what it held before and position does not move.
    if (p.capacity - p.position < sizeof value) return;
    std::memcpy(&value, p.data + p.position, sizeof value);
    p.position += sizeof value;
}

template <typename T>
void PlainRead(benchmark::State& state) {
    unsigned char buffer[kCapacity] = {};
    Plain plain{buffer, kCapacity, 0};
    T value{};
    for (auto _ : state) {
        plain.position = 0;
        for (int i = 0; i < kValues; ++i) {
            PlainGet(plain, value);
            benchmark::DoNotOptimize(value);
        }
    }
    CountItems(state, kValues);
}

const zwchar kShort[] = u"nickname_0001";  // 13 units
const zwchar kLong[] =
    u"Good game everyone! Table 12 is open, two seats left, join now and bring "
    u"your friends along with you";  // 100 units
// 22 units, one per character, each of which takes three bytes in UTF-8: 66 bytes in all.
const zwchar kCjk[] = u"大家好，十二号桌还有两个空位，快来一起玩吧！";

void StringWrite(benchmark::State& state, const zwchar* text) {
    // Far more than the longest text needs: 100 units are 200 bytes in UTF-16 and, being ASCII,
    // 100 in UTF-8.
    unsigned char buffer[1024];
    CNetPackage package;
    package.Create(0x0100, 1, sizeof buffer, buffer);
    for (auto _ : state) {
        package.ResetAccessPointer();
        benchmark::DoNotOptimize(package.WriteString(text));
    }
    CountItems(state);
}

void StringRead(benchmark::State& state, const zwchar* text) {
    unsigned char buffer[1024];
    CNetPackage package;
    package.Create(0x0100, 1, sizeof buffer, buffer);
    package.WriteString(text);
    // Declared outside the loop, so constructing and destroying the string is not timed. The text
    // was written once above, and each iteration reads that same string again after the reset.
    zwstring out;
    for (auto _ : state) {
        package.ResetAccessPointer();
        benchmark::DoNotOptimize(package.ReadString(out));
    }
    CountItems(state);
}

// Each type is registered twice in a row, package first and plain second, under one prefix, so the
// report shows the pair together and a filter such as package_write/ selects the whole group. A
// new width needs both lines.
BENCHMARK_TEMPLATE(PackageWrite, unsigned char)->Name("package_write/zeffram_u8");
BENCHMARK_TEMPLATE(PlainWrite, unsigned char)->Name("package_write/plain_memcpy_u8");
BENCHMARK_TEMPLATE(PackageWrite, unsigned short)->Name("package_write/zeffram_u16");
BENCHMARK_TEMPLATE(PlainWrite, unsigned short)->Name("package_write/plain_memcpy_u16");
BENCHMARK_TEMPLATE(PackageWrite, unsigned int)->Name("package_write/zeffram_u32");
BENCHMARK_TEMPLATE(PlainWrite, unsigned int)->Name("package_write/plain_memcpy_u32");
BENCHMARK_TEMPLATE(PackageWrite, float)->Name("package_write/zeffram_float");
BENCHMARK_TEMPLATE(PlainWrite, float)->Name("package_write/plain_memcpy_float");
BENCHMARK_TEMPLATE(PackageWrite, unsigned long long)->Name("package_write/zeffram_u64");
BENCHMARK_TEMPLATE(PlainWrite, unsigned long long)->Name("package_write/plain_memcpy_u64");

BENCHMARK_TEMPLATE(PackageRead, unsigned char)->Name("package_read/zeffram_u8");
BENCHMARK_TEMPLATE(PlainRead, unsigned char)->Name("package_read/plain_memcpy_u8");
BENCHMARK_TEMPLATE(PackageRead, unsigned short)->Name("package_read/zeffram_u16");
BENCHMARK_TEMPLATE(PlainRead, unsigned short)->Name("package_read/plain_memcpy_u16");
BENCHMARK_TEMPLATE(PackageRead, unsigned int)->Name("package_read/zeffram_u32");
BENCHMARK_TEMPLATE(PlainRead, unsigned int)->Name("package_read/plain_memcpy_u32");
BENCHMARK_TEMPLATE(PackageRead, float)->Name("package_read/zeffram_float");
BENCHMARK_TEMPLATE(PlainRead, float)->Name("package_read/plain_memcpy_float");
BENCHMARK_TEMPLATE(PackageRead, unsigned long long)->Name("package_read/zeffram_u64");
BENCHMARK_TEMPLATE(PlainRead, unsigned long long)->Name("package_read/plain_memcpy_u64");

// The second argument is just a label for the capture; the name set on the next line is the one
// reported.
BENCHMARK_CAPTURE(StringWrite, short_13_ascii, kShort)
    ->Name("package_string/zeffram_WriteString_13_ascii");
BENCHMARK_CAPTURE(StringWrite, long_100_ascii, kLong)
    ->Name("package_string/zeffram_WriteString_100_ascii");
BENCHMARK_CAPTURE(StringWrite, cjk_22, kCjk)->Name("package_string/zeffram_WriteString_22_cjk");
BENCHMARK_CAPTURE(StringRead, short_13_ascii, kShort)
    ->Name("package_string/zeffram_ReadString_13_ascii");
BENCHMARK_CAPTURE(StringRead, long_100_ascii, kLong)
    ->Name("package_string/zeffram_ReadString_100_ascii");
BENCHMARK_CAPTURE(StringRead, cjk_22, kCjk)->Name("package_string/zeffram_ReadString_22_cjk");

}  // namespace
