// The traffic log writer: chunks land whole and flushed, in write order; a
// new log replaces the open one; writes without a log or racing with a close
// are harmless.
#include "core/traffic_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "zeffram/zeffram.h"

namespace {

using zf::test::ReadFileBytes;
using zf::test::ScratchDir;

void Write(const std::string& chunk) {
    zf::TrafficLogWrite(chunk.data(), chunk.size());
}

TEST(TrafficLog, ChunksAreCompleteInTheFileAfterEachWrite) {
    ScratchDir dir;
    const std::string path = dir.File("log.bin");
    ASSERT_TRUE(zf::OpenTrafficLog(path.c_str()));
    EXPECT_TRUE(zf::TrafficLogIsOpen());
    const std::string frame("\x01\x00\x11\x00\x00\x00\x00\x00", 8);
    Write(frame);
    EXPECT_EQ(ReadFileBytes(path), frame);  // flushed at once
    Write("abc");
    Write("");
    Write(std::string(70000, 'z'));
    EXPECT_EQ(ReadFileBytes(path), frame + "abc" + std::string(70000, 'z'));
    zf::CloseTrafficLog();
    EXPECT_FALSE(zf::TrafficLogIsOpen());
    Write("after close");
    EXPECT_EQ(ReadFileBytes(path).size(), 8u + 3u + 70000u);
}

TEST(TrafficLog, WithoutALogNothingIsWritten) {
    ASSERT_FALSE(zf::TrafficLogIsOpen());
    Write("nowhere");
    zf::CloseTrafficLog();  // nothing to close
    EXPECT_FALSE(zf::TrafficLogIsOpen());
    // Nothing written without a log is kept for the next one either.
    ScratchDir dir;
    const std::string path = dir.File("log.bin");
    ASSERT_TRUE(zf::OpenTrafficLog(path.c_str()));
    Write("first");
    zf::CloseTrafficLog();
    EXPECT_EQ(ReadFileBytes(path), "first");
}

TEST(TrafficLog, OpeningAnotherLogClosesTheFirst) {
    ScratchDir dir;
    const std::string first = dir.File("first.bin");
    const std::string second = dir.File("second.bin");
    ASSERT_TRUE(zf::OpenTrafficLog(first.c_str()));
    Write("one");
    ASSERT_TRUE(zf::OpenTrafficLog(second.c_str()));
    Write("two");
    EXPECT_EQ(ReadFileBytes(first), "one");
    EXPECT_EQ(ReadFileBytes(second), "two");
    // A log that cannot be opened leaves none open, not the earlier one.
    EXPECT_FALSE(zf::OpenTrafficLog((dir.Path() / "missing" / "x.bin").string().c_str()));
    EXPECT_FALSE(zf::TrafficLogIsOpen());
    Write("three");
    EXPECT_EQ(ReadFileBytes(second), "two");
}

TEST(TrafficLog, InitWithoutPathKeepsTheOpenLog) {
    ScratchDir dir;
    const std::string path = dir.File("log.bin");
    ASSERT_TRUE(InitZeffram(path.c_str()));
    ASSERT_TRUE(InitZeffram(nullptr));
    EXPECT_TRUE(zf::TrafficLogIsOpen());
    Write("kept");
    UninitZeffram();
    EXPECT_FALSE(zf::TrafficLogIsOpen());
    UninitZeffram();
    EXPECT_EQ(ReadFileBytes(path), "kept");
}

// A chunk: writer (u32), sequence number (u32), length (u32), then a body
// whose bytes follow from the three.
std::string Chunk(std::uint32_t writer, std::uint32_t seq) {
    const std::uint32_t length = 1 + (seq * 13 + writer * 7) % 500;
    std::string chunk(12 + length, '\0');
    const std::uint32_t head[3] = {writer, seq, length};
    std::memcpy(&chunk[0], head, sizeof head);
    for (std::uint32_t i = 0; i < length; ++i) {
        chunk[12 + i] = static_cast<char>(writer * 29 + seq + i);
    }
    return chunk;
}

// Splits the log into chunks, each of which must be whole; returns how many
// chunks of each writer it holds, which must have come in order.
std::map<std::uint32_t, std::uint32_t> CheckChunks(const std::string& log) {
    std::map<std::uint32_t, std::uint32_t> next;
    std::size_t at = 0;
    while (at < log.size()) {
        std::uint32_t head[3];
        if (log.size() - at < sizeof head) {
            ADD_FAILURE() << "torn chunk head at " << at;
            break;
        }
        std::memcpy(head, log.data() + at, sizeof head);
        const std::string expected = Chunk(head[0], head[1]);
        if (log.compare(at, expected.size(), expected) != 0) {
            ADD_FAILURE() << "chunk at " << at << " is not whole";
            break;
        }
        if (head[1] != next[head[0]]) {
            ADD_FAILURE() << "writer " << head[0] << " out of order";
            break;
        }
        ++next[head[0]];
        at += expected.size();
    }
    return next;
}

// A write that fails stops the log and says why; the chunks before it stay,
// none after it is written, and the next log starts afresh. /dev/full takes
// the write into the stream's buffer and fails its flush with ENOSPC.
TEST(TrafficLog, AFailedWriteStopsTheLogAndIsReported) {
    std::FILE* probe = std::fopen("/dev/full", "wb");
    if (probe == nullptr) GTEST_SKIP() << "no /dev/full here";
    std::fclose(probe);
    ASSERT_TRUE(zf::OpenTrafficLog("/dev/full"));
    EXPECT_EQ(GetZefframTrafficLogError(), 0);
    Write("abc");
    EXPECT_EQ(GetZefframTrafficLogError(), ENOSPC);
    Write("def");
    EXPECT_EQ(GetZefframTrafficLogError(), ENOSPC);
    zf::CloseTrafficLog();
    EXPECT_EQ(GetZefframTrafficLogError(), 0);  // no log, nothing stopped
    ASSERT_TRUE(zf::OpenTrafficLog("/dev/full"));
    Write("abc");
    EXPECT_EQ(GetZefframTrafficLogError(), ENOSPC);

    ScratchDir dir;
    const std::string path = dir.File("log.bin");
    ASSERT_TRUE(zf::OpenTrafficLog(path.c_str()));
    EXPECT_EQ(GetZefframTrafficLogError(), 0);
    Write("ghi");
    zf::CloseTrafficLog();
    EXPECT_EQ(ReadFileBytes(path), "ghi");
    EXPECT_EQ(GetZefframTrafficLogError(), 0);
}

TEST(TrafficLog, ConcurrentWritersLeaveWholeChunks) {
    constexpr std::uint32_t kWriters = 4, kChunks = 300;
    ScratchDir dir;
    const std::string path = dir.File("log.bin");
    ASSERT_TRUE(zf::OpenTrafficLog(path.c_str()));
    std::vector<std::thread> writers;
    for (std::uint32_t w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (std::uint32_t seq = 0; seq < kChunks; ++seq) Write(Chunk(w, seq));
        });
    }
    for (auto& t : writers) t.join();
    zf::CloseTrafficLog();
    const auto counts = CheckChunks(ReadFileBytes(path));
    for (std::uint32_t w = 0; w < kWriters; ++w)
        EXPECT_EQ(counts.count(w) ? counts.at(w) : 0, kChunks);
}

TEST(TrafficLog, WritesRacingWithCloseAreWholeOrDropped) {
    ScratchDir dir;
    const std::string path = dir.File("log.bin");
    ASSERT_TRUE(zf::OpenTrafficLog(path.c_str()));
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> written{0};
    std::vector<std::thread> writers;
    for (std::uint32_t w = 0; w < 3; ++w) {
        writers.emplace_back([w, &stop, &written] {
            for (std::uint32_t seq = 0; !stop; ++seq) {
                Write(Chunk(w, seq));
                written++;
            }
        });
    }
    while (written < 100) std::this_thread::yield();
    zf::CloseTrafficLog();
    const std::string log = ReadFileBytes(path);
    std::uint32_t atClose = written;
    stop = true;
    for (auto& t : writers) t.join();
    EXPECT_EQ(ReadFileBytes(path), log);  // nothing after the close
    std::uint32_t inLog = 0;
    for (const auto& entry : CheckChunks(log)) inLog += entry.second;
    EXPECT_GE(inLog, 100u);
    EXPECT_LE(inLog, atClose + 3);
}

}  // namespace
