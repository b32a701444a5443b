// Every test of this suite runs with the library started.
#include <gtest/gtest.h>

#include "zeffram/zeffram.h"

namespace {

class LibraryEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_TRUE(InitZeffram(nullptr)); }
    void TearDown() override { UninitZeffram(); }
};

const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace
