// Each request family built and queued on one connection (no socket: the
// frames stay in the send queue), beside the baselines its cost is measured
// against: one uncontended lock and unlock of the queue's kind of mutex with
// the copy of a LeavSeat frame (14 bytes), and the two credential digests of
// a Login. A full queue is emptied between iterations, outside the timed
// region; the threaded case empties it in line, on the thread whose request
// found it full, as a daemon thread would.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "connection_peer.h"
#include "core/digest.h"
#include "counters.h"
#include "platform/platform.h"
#include "request_texts.h"
#include "zeffram/net_connection.h"

namespace {

using zf::bench::CountItems;

using zf::bench::kChat;
using zf::bench::kMac;
using zf::bench::kPassword;
using zf::bench::kSecondPassword;
using zf::bench::kUser;

// Runs request once per iteration; a refusal (full queue) empties the queue
// untimed and retries.
template <typename Request>
void Single(benchmark::State& state, Request request) {
    CNetConnection connection;
    for (auto _ : state) {
        if (!request(connection)) {
            state.PauseTiming();
            CNetConnectionTestPeer::TakeQueued(connection);
            state.ResumeTiming();
            if (!request(connection)) state.SkipWithError("request refused by an empty queue");
        }
    }
    CountItems(state);
}

void LeavSeat(benchmark::State& state) {
    Single(state, [](CNetConnection& c) { return c.LeavSeat(12, 2, 3); });
}
void Login(benchmark::State& state) {
    Single(state, [](CNetConnection& c) { return c.Login(kUser, kPassword, kSecondPassword); });
}
void SendChatMsg(benchmark::State& state) {
    Single(state, [](CNetConnection& c) { return c.SendChatMsg(1, 2, kChat, 3, 4); });
}
void BanMac(benchmark::State& state) {
    Single(state, [](CNetConnection& c) { return c.BanMac(7, kMac, 9); });
}

void LockAndCopyLeavSeatFrame(benchmark::State& state) {
    zf::plat::MutexHandle mutex = zf::plat::MutexCreate();
    unsigned char frame[14] = {1, 0, 9, 0, 6, 0, 0, 0, 12, 0, 0, 0, 2, 3};
    unsigned char queue[4096];
    std::size_t at = 0;
    for (auto _ : state) {
        zf::plat::MutexLock(mutex);
        std::memcpy(queue + at, frame, sizeof frame);
        zf::plat::MutexUnlock(mutex);
        at = at + 2 * sizeof frame > sizeof queue ? 0 : at + sizeof frame;
        benchmark::ClobberMemory();
    }
    zf::plat::MutexClose(mutex);
    CountItems(state);
}

void TwoLoginDigests(benchmark::State& state) {
    unsigned char digests[32];
    for (auto _ : state) {
        zf::CredentialDigest(kPassword, sizeof kPassword / sizeof kPassword[0] - 1, digests);
        zf::CredentialDigest(kSecondPassword,
                             sizeof kSecondPassword / sizeof kSecondPassword[0] - 1, digests + 16);
        benchmark::DoNotOptimize(digests);
    }
    CountItems(state);
}

// Threaded: every thread sends into one connection.
CNetConnection* g_shared = nullptr;
std::mutex g_drain;

void SendChatMsgThreads(benchmark::State& state) {
    if (state.thread_index() == 0) g_shared = new CNetConnection;
    std::int64_t drains = 0;
    for (auto _ : state) {
        while (!g_shared->SendChatMsg(1, 2, kChat, 3, 4)) {
            std::lock_guard<std::mutex> guard(g_drain);
            CNetConnectionTestPeer::TakeQueued(*g_shared);
            ++drains;
        }
    }
    CountItems(state);
    state.counters["drains"] = benchmark::Counter(static_cast<double>(drains));
    if (state.thread_index() == 0) {
        delete g_shared;
        g_shared = nullptr;
    }
}

BENCHMARK(LeavSeat)->Name("request/LeavSeat");
BENCHMARK(LockAndCopyLeavSeatFrame)->Name("request/baseline_lock_unlock_copy_14B");
BENCHMARK(Login)->Name("request/Login");
BENCHMARK(TwoLoginDigests)->Name("request/baseline_two_login_digests");
BENCHMARK(SendChatMsg)->Name("request/SendChatMsg_100_units");
BENCHMARK(BanMac)->Name("request/BanMac");
BENCHMARK(SendChatMsgThreads)
    ->Name("request_threads/SendChatMsg_100_units")
    ->ThreadRange(1, 16)
    ->UseRealTime();

}  // namespace
