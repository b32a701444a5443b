// InitZeffram / UninitZeffram and the traffic log file they open and close.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "support/scratch_dir.h"
#include "zeffram/zeffram.h"

namespace {

namespace fs = std::filesystem;
using zf::test::ReadFileBytes;
using zf::test::ScratchDir;
using zf::test::WriteFileBytes;

std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST(Init, NullPathStartsWithoutCreatingAFile) {
    const std::set<std::string> before = Entries(fs::current_path());
    ASSERT_TRUE(InitZeffram(nullptr));
    EXPECT_EQ(Entries(fs::current_path()), before);
    UninitZeffram();
    EXPECT_EQ(Entries(fs::current_path()), before);
}

TEST(Init, ExistingLogFileIsEmptied) {
    ScratchDir dir;
    const std::string log = dir.File("traffic.bin");
    WriteFileBytes(log, "bytes of an earlier run");
    ASSERT_TRUE(InitZeffram(log.c_str()));
    EXPECT_EQ(fs::file_size(log), 0u);
    UninitZeffram();
    EXPECT_TRUE(fs::exists(log));
    EXPECT_EQ(fs::file_size(log), 0u);
}

TEST(Init, LogInMissingDirectoryFailsWithSocketsStarted) {
    ScratchDir dir;
    const std::string log = (dir.Path() / "missing" / "traffic.bin").string();
    EXPECT_FALSE(InitZeffram(log.c_str()));
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
    UninitZeffram();  // ends the start-up the failed call left
    // The library starts again normally afterwards.
    ASSERT_TRUE(InitZeffram(nullptr));
    UninitZeffram();
}

TEST(Init, SecondPathSwitchesToANewLog) {
    ScratchDir dir;
    const std::string first = dir.File("first.bin");
    const std::string second = dir.File("second.bin");
    WriteFileBytes(second, "stale");
    ASSERT_TRUE(InitZeffram(first.c_str()));
    ASSERT_TRUE(InitZeffram(second.c_str()));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(fs::file_size(second), 0u);
    // A null path leaves the open log as it is.
    ASSERT_TRUE(InitZeffram(nullptr));
    EXPECT_TRUE(fs::exists(second));
    // Each call that started sockets is ended by one UninitZeffram.
    UninitZeffram();
    UninitZeffram();
    UninitZeffram();
}

// Where the file system keeps separate permissions for owner, group and
// others (a probe file tells), the log is open to its owner only.
TEST(Init, LogFileIsPrivateToItsOwner) {
    ScratchDir dir;
    const std::string probe = dir.File("probe");
    WriteFileBytes(probe, "");
    std::error_code error;
    fs::permissions(probe, fs::perms::owner_read | fs::perms::owner_write, error);
    if (error ||
        fs::status(probe).permissions() != (fs::perms::owner_read | fs::perms::owner_write)) {
        GTEST_SKIP() << "no per-owner file permissions here";
    }
    const std::string log = dir.File("traffic.bin");
    ASSERT_TRUE(InitZeffram(log.c_str()));
    const fs::perms perms = fs::status(log).permissions();
    UninitZeffram();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::owner_write);
    EXPECT_EQ(ReadFileBytes(log), "");
}

}  // namespace
