// The listener registry's walk against removers on other threads: once
// Remove or Clear has returned, no callback runs on a removed listener and
// none starts (the test deletes it then, so that a late call is a
// use-after-free the sanitizers see), while the walk keeps registration order
// and a callback changes the list without waiting for itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/connection_peer.h"
#include "support/wait.h"
#include "zeffram/net_connection.h"

namespace {

typedef CNetConnectionTestPeer::Listeners Listeners;

// A listener whose calls the test follows: rank orders the steady ones.
struct Probe : IClientListener {
    explicit Probe(int order = 0) : rank(order) {}
    const int rank;
    std::atomic<bool> removed{false};
    std::atomic<int> inside{0};
    std::atomic<int> lateCalls{0};
};

enum class Removal { kRemove, kClear };

struct Case {
    Removal removal;
    int removers;  // threads that add and remove probes of their own
};

class ListenerWalk : public ::testing::TestWithParam<Case> {};

TEST_P(ListenerWalk, RemovedListenersAreNeverCalledOnceTheRemovalReturns) {
    const Case c = GetParam();
    const int kRounds = 5000;
    Listeners listeners;
    // Steady listeners (with Remove only: Clear takes them too); the middle
    // one takes itself out and back in from inside its callback, and so
    // leaves the order that the others' ranks check.
    Probe steady[3] = {Probe(1), Probe(0), Probe(3)};
    if (c.removal == Removal::kRemove) {
        for (Probe& p : steady) listeners.Add(&p);
    }
    std::atomic<bool> stop{false};
    std::atomic<long> orderFaults{0};
    std::atomic<long> walks{0};

    std::thread walker([&] {
        std::minstd_rand random(7);
        while (!stop.load()) {
            int lastRank = 0;
            listeners.Walk([&](IClientListener* l) {
                Probe* p = static_cast<Probe*>(l);
                if (p->removed.load()) ++p->lateCalls;
                ++p->inside;
                if (p->rank != 0) {
                    if (p->rank <= lastRank) ++orderFaults;
                    lastRank = p->rank;
                }
                if (random() % 4 == 0) std::this_thread::yield();
                if (p == &steady[1] && random() % 8 == 0) {
                    // Never waits for the callback it is made from.
                    listeners.Remove(p);
                    listeners.Add(p);
                }
                --p->inside;
            });
            ++walks;
        }
    });

    std::vector<std::thread> removers;
    std::atomic<long> inProgressAfterRemoval{0};
    for (int t = 0; t < c.removers; ++t) {
        removers.emplace_back([&, t] {
            std::minstd_rand random(static_cast<unsigned int>(100 + t));
            for (int round = 0; round < kRounds; ++round) {
                Probe* probes[2] = {new Probe, new Probe};
                for (Probe* p : probes) listeners.Add(p);
                for (auto y = random() % 6; y > 0; --y) std::this_thread::yield();
                if (c.removal == Removal::kRemove) {
                    for (Probe* p : probes) listeners.Remove(p);
                } else {
                    listeners.Clear();
                }
                for (Probe* p : probes) {
                    p->removed = true;
                    if (p->inside.load() != 0) ++inProgressAfterRemoval;
                }
                for (Probe* p : probes) delete p;
            }
        });
    }
    for (std::thread& r : removers) r.join();
    // The walker goes on over the steady listeners until it has walked at
    // least once more.
    const long walked = walks.load();
    const bool walkedOn = zf::test::WaitUntil([&] { return walks.load() >= walked + 2; });
    stop = true;
    walker.join();

    EXPECT_TRUE(walkedOn);
    EXPECT_EQ(inProgressAfterRemoval.load(), 0);
    EXPECT_EQ(orderFaults.load(), 0);
    for (Probe& p : steady) EXPECT_EQ(p.lateCalls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Removals, ListenerWalk,
                         ::testing::Values(Case{Removal::kRemove, 1}, Case{Removal::kRemove, 3},
                                           Case{Removal::kClear, 1}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.removal == Removal::kRemove ? "Remove"
                                                                                        : "Clear") +
                                    "By" + std::to_string(param.param.removers);
                         });

// Entries added and removed by a callback: the one removed after the
// current entry is skipped, the one added takes part in the same walk, and a
// listener registered twice is called twice.
TEST(ListenerWalkChanges, CallbacksChangeTheListDuringTheWalk) {
    Listeners listeners;
    Probe a(1), b(2), c(3), added(4);
    listeners.Add(&a);
    listeners.Add(&b);
    listeners.Add(&c);
    listeners.Add(&a);
    std::vector<IClientListener*> called;
    listeners.Walk([&](IClientListener* l) {
        called.push_back(l);
        if (l == &a && called.size() == 1) {
            listeners.Remove(&b);
            listeners.Add(&added);
        }
    });
    EXPECT_EQ(called, (std::vector<IClientListener*>{&a, &c, &a, &added}));
    called.clear();
    listeners.Clear();
    listeners.Add(&c);
    listeners.Walk([&](IClientListener* l) { called.push_back(l); });
    EXPECT_EQ(called, (std::vector<IClientListener*>{&c}));
}

}  // namespace
