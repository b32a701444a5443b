// Include in exactly one file of a suite whose tests all run with the library
// started (InitZeffram without a log before the first test, UninitZeffram
// after the last), and the suite's own copy of the platform layer with it;
// a failed test under the shaker is followed by its seed (shake_report.h).
#ifndef ZEFFRAM_TESTS_SUPPORT_LIBRARY_ENVIRONMENT_H_
#define ZEFFRAM_TESTS_SUPPORT_LIBRARY_ENVIRONMENT_H_

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/pacing.h"
#include "support/shake_report.h"
#include "zeffram/zeffram.h"

namespace zf {
namespace test {

// A suite on the shared library also carries a copy of the platform layer
// of its own (fixtures and direct platform calls), started beside it: on
// POSIX the two copies count their start-ups apart.
class LibraryEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(InitZeffram(nullptr));
        int major = 0;
        ASSERT_TRUE(zf::plat::NetStartup(&major));
        if (TestInGroup()) TestGroup();
    }
    void TearDown() override {
        TestGroupSlot().reset();
        zf::plat::NetCleanup();
        UninitZeffram();
    }
};

inline const ::testing::Environment* const kLibraryEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_LIBRARY_ENVIRONMENT_H_
