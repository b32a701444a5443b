// Include in exactly one file of a suite whose tests all run with the library
// started (InitZeffram without a log before the first test, UninitZeffram
// after the last).
#ifndef ZEFFRAM_TESTS_SUPPORT_LIBRARY_ENVIRONMENT_H_
#define ZEFFRAM_TESTS_SUPPORT_LIBRARY_ENVIRONMENT_H_

#include <gtest/gtest.h>

#include "zeffram/zeffram.h"

namespace zf {
namespace test {

class LibraryEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(InitZeffram(nullptr)); }
    void TearDown() override { UninitZeffram(); }
};

inline const ::testing::Environment* const kLibraryEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_LIBRARY_ENVIRONMENT_H_
