// The pacing that the connection suites run under: the default, or the
// throughput pacing when ZEFFRAM_TEST_PACING is "throughput" (CTest runs
// those suites once each way). Header-only, for suites on either library.
#ifndef ZEFFRAM_TESTS_SUPPORT_PACING_H_
#define ZEFFRAM_TESTS_SUPPORT_PACING_H_

#include <cstdlib>
#include <cstring>

#include "zeffram/net_connection.h"

namespace zf {
namespace test {

inline CNetConnection::Pacing TestPacing() {
    const char* chosen = std::getenv("ZEFFRAM_TEST_PACING");
    return chosen != nullptr && std::strcmp(chosen, "throughput") == 0
               ? CNetConnection::kPacingThroughput
               : CNetConnection::kPacingDefault;
}

// Gives c the pacing of this run.
inline void ApplyTestPacing(CNetConnection& c) {
    c.SetPacing(TestPacing());
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_PACING_H_
