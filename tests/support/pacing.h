// The pacing that the connection suites run under: the default, the
// throughput pacing when ZEFFRAM_TEST_PACING is "throughput", or a group's
// I/O thread in place of each connection's daemon thread when it is "group"
// or "group-throughput" (the latter under the throughput pacing, as the
// bindings' connections run). CTest runs those suites once each way.
// Header-only, for suites on either library.
#ifndef ZEFFRAM_TESTS_SUPPORT_PACING_H_
#define ZEFFRAM_TESTS_SUPPORT_PACING_H_

#include <cstdlib>
#include <cstring>
#include <memory>

#include "zeffram/net_connection.h"

namespace zf {
namespace test {

inline CNetConnection::Pacing TestPacing() {
    const char* chosen = std::getenv("ZEFFRAM_TEST_PACING");
    return chosen != nullptr && (std::strcmp(chosen, "throughput") == 0 ||
                                 std::strcmp(chosen, "group-throughput") == 0)
               ? CNetConnection::kPacingThroughput
               : CNetConnection::kPacingDefault;
}

// True when the connections of this run are served by a group.
inline bool TestInGroup() {
    const char* chosen = std::getenv("ZEFFRAM_TEST_PACING");
    return chosen != nullptr && std::strncmp(chosen, "group", 5) == 0;
}

// The group of the run: two I/O threads, so that connections of one test
// share a thread and also run on different ones. Made before the first test
// and destroyed after the last one (support/library_environment.h), so that
// its threads and descriptors are there before any test counts them.
inline std::unique_ptr<CNetConnectionGroup>& TestGroupSlot() {
    static std::unique_ptr<CNetConnectionGroup> group;
    return group;
}
inline CNetConnectionGroup* TestGroup() {
    std::unique_ptr<CNetConnectionGroup>& group = TestGroupSlot();
    if (group == nullptr) group.reset(new CNetConnectionGroup(2));
    return group.get();
}

// Gives c the pacing of this run.
inline void ApplyTestPacing(CNetConnection& c) {
    c.SetPacing(TestPacing());
    if (TestInGroup()) c.SetGroup(TestGroup());
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_PACING_H_
