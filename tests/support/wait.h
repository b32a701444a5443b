// Waiting for conditions in tests: poll with a generous deadline, never a
// fixed sleep, so that a loaded machine only makes tests slower.
#ifndef ZEFFRAM_TESTS_SUPPORT_WAIT_H_
#define ZEFFRAM_TESTS_SUPPORT_WAIT_H_

#include <chrono>
#include <functional>
#include <thread>

namespace zf {
namespace test {

const int kDeadlineMs = 20000;

// True as soon as cond() holds; false when it still does not after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = kDeadlineMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_WAIT_H_
