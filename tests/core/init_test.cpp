// InitZeffram / UninitZeffram and the traffic log file they open and close.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_os.h"
#include "zeffram/net_connection.h"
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

// True where the file system keeps separate permissions for owner, group
// and others (a probe file in dir tells).
bool HasOwnerPermissions(const ScratchDir& dir) {
    const std::string probe = dir.File("probe");
    WriteFileBytes(probe, "");
    std::error_code error;
    fs::permissions(probe, fs::perms::owner_read | fs::perms::owner_write, error);
    return !error &&
           fs::status(probe).permissions() == (fs::perms::owner_read | fs::perms::owner_write);
}

// The log is open to its owner only, whether it is new or existed with a
// wider mode.
TEST(Init, LogFileIsPrivateToItsOwner) {
    ScratchDir dir;
    if (!HasOwnerPermissions(dir)) GTEST_SKIP() << "no per-owner file permissions here";
    const fs::perms everyoneReads = fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read;  // 0644
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "existing 0644 file" : "new file");
        const std::string log = dir.File(existed ? "existing.bin" : "new.bin");
        if (existed) {
            WriteFileBytes(log, "bytes of an earlier run");
            fs::permissions(log, everyoneReads);
            ASSERT_EQ(fs::status(log).permissions(), everyoneReads);
        }
        ASSERT_TRUE(InitZeffram(log.c_str()));
        const fs::perms perms = fs::status(log).permissions();
        UninitZeffram();
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
        EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::owner_write);
        EXPECT_EQ(ReadFileBytes(log), "");
    }
}

// A symbolic link in the log's place is refused, not followed: its target
// keeps its bytes and its mode, and no log is open.
TEST(Init, LogPathThatIsASymbolicLinkIsRefused) {
    ScratchDir dir;
    if (!HasOwnerPermissions(dir)) GTEST_SKIP() << "no POSIX file modes here";
    const std::string target = dir.File("precious.txt");
    WriteFileBytes(target, "keep me");
    const std::string log = dir.File("traffic.bin");
    std::error_code error;
    fs::create_symlink(target, log, error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    const fs::perms before = fs::status(target).permissions();

    EXPECT_FALSE(InitZeffram(log.c_str()));
    UninitZeffram();
    EXPECT_EQ(ReadFileBytes(target), "keep me");
    EXPECT_EQ(fs::status(target).permissions(), before);
    EXPECT_TRUE(fs::is_symlink(log));
}

// A file that another user prepared in the log's place, or one with a second
// hard link, is refused on POSIX and left as it was, with errno saying why:
// the other owner could read the log, and the other name may be any file.
TEST(Init, LogFileOfAnotherOwnerOrWithASecondLinkIsRefused) {
    ScratchDir dir;
    if (!HasOwnerPermissions(dir)) GTEST_SKIP() << "no POSIX file modes here";
    const std::string precious = dir.File("precious.txt");
    WriteFileBytes(precious, "keep me");
    const std::string linked = dir.File("linked.bin");
    fs::create_hard_link(precious, linked);
    errno = 0;
    EXPECT_FALSE(InitZeffram(linked.c_str()));
    EXPECT_EQ(errno, EMLINK);
    UninitZeffram();
    EXPECT_EQ(ReadFileBytes(precious), "keep me");

    const std::string planted = dir.File("planted.bin");
    WriteFileBytes(planted, "theirs");
    if (!zf::test::GiveToAnotherUser(planted)) return;  // not root: cannot make one
    errno = 0;
    EXPECT_FALSE(InitZeffram(planted.c_str()));
    EXPECT_EQ(errno, EPERM);
    UninitZeffram();
    EXPECT_EQ(ReadFileBytes(planted), "theirs");
}

// Named pipes: the caller's own is written to when someone reads it, and
// refused at once (ENXIO) when nobody does, instead of blocking InitZeffram
// until a reader comes. Another user's is refused with EPERM, whether or not
// it has a reader, and its reader gets nothing.
TEST(Init, LogOnANamedPipe) {
    ScratchDir dir;
    const std::string fifo = dir.File("fifo");
    if (!zf::test::MakeNamedPipe(fifo)) GTEST_SKIP() << "no named pipes here";

    errno = 0;
    EXPECT_FALSE(InitZeffram(fifo.c_str())) << "nobody reads it";
    EXPECT_EQ(errno, ENXIO);
    UninitZeffram();

    int reader = zf::test::OpenPipeReader(fifo);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(InitZeffram(fifo.c_str()));
    zf::test::ClosePipe(reader);
    UninitZeffram();

    if (!zf::test::GiveToAnotherUser(fifo)) return;  // not root: cannot make one
    for (bool read : {false, true}) {
        SCOPED_TRACE(read ? "another user's, with a reader" : "another user's, no reader");
        reader = read ? zf::test::OpenPipeReader(fifo) : -1;
        if (read) {
            ASSERT_GE(reader, 0);
        }
        errno = 0;
        EXPECT_FALSE(InitZeffram(fifo.c_str()));
        EXPECT_EQ(errno, EPERM);
        UninitZeffram();
        if (read) {
            EXPECT_EQ(zf::test::ReadPipe(reader), "");
            zf::test::ClosePipe(reader);
        }
    }
}

// On Windows a named pipe is always another process's server: refused,
// without a word reaching it.
TEST(Init, LogOnAPipeServerIsRefused) {
    std::intptr_t server = 0;
    const std::string path = zf::test::StartPipeServer(&server);
    if (path.empty()) GTEST_SKIP() << "pipe servers are Windows's (see LogOnANamedPipe)";
    errno = 0;
    EXPECT_FALSE(InitZeffram(path.c_str()));
    EXPECT_EQ(errno, EPERM);
    UninitZeffram();
    zf::test::ClosePipeServer(server);
}

// Start-up and shutdown with a log from many threads at once take turns: no
// log stream is lost, so no handle is left open, and the library starts
// normally afterwards.
TEST(Init, ManyThreadsStartingAndEndingLeaveNoHandleOpen) {
    ScratchDir dir;
    const std::string log = dir.File("traffic.bin");
    const std::size_t handlesBefore = zf::test::OpenHandleCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&log] {
            for (int i = 0; i < 300; ++i) {
                InitZeffram(log.c_str());
                UninitZeffram();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    if (handlesBefore != 0) {
        EXPECT_EQ(zf::test::OpenHandleCount(), handlesBefore);
    }
    // A leaked stream would also keep the file open, which Windows shows
    // by refusing to remove it.
    std::error_code error;
    EXPECT_TRUE(fs::remove(log, error)) << error.message();
    ASSERT_TRUE(InitZeffram(nullptr));
    UninitZeffram();
}

}  // namespace

// Socket calls outside InitZeffram fail with 10093 on every platform, and the
// error's text names the call that was missing. Nothing listens on the port:
// with the library started the connect is refused instead.
TEST(Init, ConnectionsNeedTheLibraryStarted) {
    const unsigned short kNobody = 1;
    struct Case {
        const char* name;
        const char* host;
        bool isDomainName;
    };
    const Case cases[] = {{"literal", "127.0.0.1", false}, {"name", "localhost", true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CNetConnection before;
        before.SetServer(test.host, kNobody, test.isDomainName);
        EXPECT_FALSE(before.Connect());
        EXPECT_EQ(before.GetLastError(), 10093);

        ASSERT_TRUE(InitZeffram(nullptr));
        CNetConnection started;
        started.SetServer(test.host, kNobody, test.isDomainName);
        EXPECT_FALSE(started.Connect());
        EXPECT_EQ(started.GetLastError(), 10061);
        UninitZeffram();

        EXPECT_FALSE(started.Connect());
        EXPECT_EQ(started.GetLastError(), 10093) << "after the last UninitZeffram";
    }
    EXPECT_NE(std::string(GetZefframErrorText(10093)).find("InitZeffram"), std::string::npos);
}
