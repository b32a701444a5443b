// With the interleaving shaker on (ZEFFRAM_SHAKE_SEED, platform/shake.h),
// every test must leave the process as it found it: after the test, the
// open descriptors (handles on Windows) and, on POSIX, the threads come back
// to their number before it, and the memory mappings to at most
// kMappingSlack more (allocator arenas and the thread library's cache of
// stacks stay; a thread that nobody joined keeps its stack mapped beyond
// them, one per thread). On Windows a thread is counted by its handle
// (kThreadCountIsOwn).
// A failed test is followed by the seed it ran with and how to run it again
// with that seed. Include in exactly one file of a suite (the library
// environment does).
#ifndef ZEFFRAM_TESTS_SUPPORT_SHAKE_REPORT_H_
#define ZEFFRAM_TESTS_SUPPORT_SHAKE_REPORT_H_

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "platform/shake.h"
#include "support/test_os.h"
#include "support/wait.h"

namespace zf {
namespace test {

class ShakeReport : public ::testing::EmptyTestEventListener {
  public:
    static const std::size_t kMappingSlack = 256;

  private:
    // A sanitizer's own thread, started with the process's first thread,
    // is there before the first test.
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        std::thread([] {}).join();
    }

    void OnTestStart(const ::testing::TestInfo&) override {
        std::uint64_t seed = 0;
        if (!plat::shake::Seed(&seed)) return;
        m_handles = OpenHandleCount();
        m_threads = ThreadCount();
        m_mappings = MappingCount();
    }

    // Runs while the test is still the current one, so that a failure here
    // is the test's.
    void OnTestEnd(const ::testing::TestInfo& test) override {
        std::uint64_t seed = 0;
        if (!plat::shake::Seed(&seed)) return;
        if (!test.result()->Failed()) {
            const bool flat = WaitUntil([this] {
                return OpenHandleCount() <= m_handles &&
                       (!kThreadCountIsOwn || ThreadCount() <= m_threads) &&
                       MappingCount() <= m_mappings + kMappingSlack;
            });
            EXPECT_TRUE(flat) << "left behind: descriptors " << OpenHandleCount() << " (before "
                              << m_handles << "), threads " << ThreadCount() << " (before "
                              << m_threads << "), mappings " << MappingCount() << " (before "
                              << m_mappings << ")";
        }
        if (!test.result()->Failed()) return;
        std::printf(
            "shaker: %s.%s failed with ZEFFRAM_SHAKE_SEED=%" PRIu64
            "; replay: ZEFFRAM_SHAKE_SEED=%" PRIu64 " <this test binary> --gtest_filter='%s.%s'\n",
            test.test_suite_name(), test.name(), seed, seed, test.test_suite_name(), test.name());
        std::fflush(stdout);
    }

    std::size_t m_handles = 0;
    std::size_t m_threads = 0;
    std::size_t m_mappings = 0;
};

inline const bool kShakeReportAdded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ShakeReport);
    return true;
}();

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_SHAKE_REPORT_H_
