// The C functions of zeffram/c.h, each to be set beside the C++ method it
// forwards to, measured the same way in request_bench.cpp ("request/...") and
// package_bench.cpp ("package_write/zeffram_u32", "package_read/..."):
// requests with their texts as UTF-8 (so the C side includes the conversion
// to UTF-16), and typed package writes and reads. A full queue is emptied
// untimed.
#include <benchmark/benchmark.h>

#include "counters.h"
#include "request_texts.h"
#include "zeffram/c.h"

namespace {

using namespace zf::bench;

template <typename Request>
void Single(benchmark::State& state, Request request) {
    zf_connection* connection = zf_connection_create();
    for (auto _ : state) {
        if (!request(connection)) {
            state.PauseTiming();
            zf_clear_send_queue(connection);
            state.ResumeTiming();
            if (!request(connection)) state.SkipWithError("request refused by an empty queue");
        }
    }
    zf_connection_destroy(connection);
    CountItems(state);
}

void LeavSeat(benchmark::State& state) {
    Single(state, [](zf_connection* c) { return zf_leav_seat(c, 12, 2, 3); });
}
void Login(benchmark::State& state) {
    Single(state, [](zf_connection* c) {
        return zf_login(c, kUserUtf8, kPasswordUtf8, kSecondPasswordUtf8);
    });
}
void SendChatMsg(benchmark::State& state) {
    Single(state, [](zf_connection* c) { return zf_send_chat_msg(c, 1, 2, kChatUtf8, 3, 4); });
}
void BanMac(benchmark::State& state) {
    Single(state, [](zf_connection* c) { return zf_ban_mac(c, 7, kMacUtf8, 9); });
}

// As package_bench.cpp: 16 values per iteration in a 128-byte package.
const int kValues = 16;
const int kCapacity = 16 * 8;

void PackageWrite(benchmark::State& state) {
    unsigned char buffer[kCapacity];
    zf_package* package = zf_package_create(0x0100, 1, kCapacity, buffer, 0);
    for (auto _ : state) {
        zf_package_reset_position(package);
        for (int i = 0; i < kValues; ++i) zf_package_write_u32(package, 0x5Au);
        benchmark::ClobberMemory();
    }
    zf_package_destroy(package);
    CountItems(state, kValues);
}

void PackageRead(benchmark::State& state) {
    unsigned char buffer[kCapacity] = {};
    zf_package* package = zf_package_create(0x0100, 1, kCapacity, buffer, 0);
    uint32_t value = 0;
    for (auto _ : state) {
        zf_package_reset_position(package);
        for (int i = 0; i < kValues; ++i) {
            zf_package_read_u32(package, &value);
            benchmark::DoNotOptimize(value);
        }
    }
    zf_package_destroy(package);
    CountItems(state, kValues);
}

BENCHMARK(LeavSeat)->Name("c_request/LeavSeat");
BENCHMARK(Login)->Name("c_request/Login");
BENCHMARK(SendChatMsg)->Name("c_request/SendChatMsg_100_units");
BENCHMARK(BanMac)->Name("c_request/BanMac");
BENCHMARK(PackageWrite)->Name("c_package_write/u32");
BENCHMARK(PackageRead)->Name("c_package_read/u32");

}  // namespace
