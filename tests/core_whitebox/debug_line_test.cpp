// Debug lines as the installed receiver gets them: their text, the log tick
// total, and receiver changes while lines are being written.
#include "core/debug_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/test_os.h"
#include "support/wait.h"
#include "zeffram/zeffram.h"

namespace {

struct Collected {
    std::mutex lock;
    std::vector<std::string> lines;
};

void Collect(const zwchar* line, void* context) {
    auto* collected = static_cast<Collected*>(context);
    std::string narrow;
    for (; *line != 0; ++line) {
        const auto unit = static_cast<unsigned>(*line);
        narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    std::lock_guard<std::mutex> hold(collected->lock);
    collected->lines.push_back(narrow);
}

// Installs a collecting receiver for the test's lifetime.
class DebugLineTest : public ::testing::Test {
  protected:
    void SetUp() override { SetZefframDebugReceiver(&Collect, &m_collected); }
    void TearDown() override { SetZefframDebugReceiver(nullptr, nullptr); }

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(m_collected.lock);
        return m_collected.lines;
    }

    Collected m_collected;
};

struct Fields {
    std::string kind;
    unsigned command;
    int trid, hour, minute, second, millisecond, tick;
};

// Takes a line apart and checks that it is exactly what the format makes of
// the parts.
bool Parse(const std::string& line, Fields* f) {
    char kind[8] = {};
    if (std::sscanf(line.c_str(), "%7s cmd is %x,TRID = %d,Time = %d:%d:%d:%d,Tick = %d", kind,
                    &f->command, &f->trid, &f->hour, &f->minute, &f->second, &f->millisecond,
                    &f->tick) != 8) {
        return false;
    }
    f->kind = kind;
    char again[256];
    std::snprintf(again, sizeof again, "%s cmd is %x,TRID = %d,Time = %d:%d:%d:%d,Tick = %d\n",
                  kind, f->command, f->trid, f->hour, f->minute, f->second, f->millisecond,
                  f->tick);
    return line == again;
}

TEST_F(DebugLineTest, LinesCarryCommandThreadTimeAndTick) {
    struct Case {
        zf::DebugLineKind kind;
        unsigned command;
        const char* kindText;
        const char* commandText;
    };
    const Case cases[] = {
        {zf::DebugLineKind::kSend, 0x11, "send", "11"},
        {zf::DebugLineKind::kReceive, 0xABCD, "Rev", "abcd"},
        {zf::DebugLineKind::kSend, 0, "send", "0"},
        {zf::DebugLineKind::kReceive, 0xDEADBEEF, "Rev", "deadbeef"},
    };
    for (const Case& c : cases) zf::WriteDebugLine(c.kind, c.command, zf::plat::TickCount());

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    const auto trid = static_cast<std::int32_t>(zf::plat::CurrentThreadId());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Fields f;
        ASSERT_TRUE(Parse(lines[i], &f)) << lines[i];
        EXPECT_EQ(f.kind, cases[i].kindText);
        EXPECT_EQ(f.command, cases[i].command);
        EXPECT_NE(lines[i].find(std::string(" cmd is ") + cases[i].commandText + ","),
                  std::string::npos);
        EXPECT_EQ(f.trid, trid);
        EXPECT_GE(f.hour, 0);
        EXPECT_LT(f.hour, 24);
        EXPECT_LT(f.minute, 60);
        EXPECT_LT(f.second, 61);
        EXPECT_LT(f.millisecond, 1000);
    }
}

// Each line adds the tick count of its moment to the total: the difference
// between two lines' totals is a tick count taken between the two calls.
TEST_F(DebugLineTest, TickTotalAddsTheTickCountOfEachLine) {
    zf::WriteDebugLine(zf::DebugLineKind::kSend, 1, zf::plat::TickCount());
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t before = zf::plat::TickCount();
        zf::WriteDebugLine(zf::DebugLineKind::kReceive, 2, zf::plat::TickCount());
        const std::uint32_t after = zf::plat::TickCount();
        const std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), 2u);
        Fields previous, last;
        ASSERT_TRUE(Parse(lines[lines.size() - 2], &previous));
        ASSERT_TRUE(Parse(lines.back(), &last));
        const std::uint32_t added =
            static_cast<std::uint32_t>(last.tick) - static_cast<std::uint32_t>(previous.tick);
        EXPECT_LE(added - before, after - before) << added << " not in " << before << ".." << after;
    }
}

TEST_F(DebugLineTest, NoReceiverNoDelivery) {
    SetZefframDebugReceiver(nullptr, nullptr);
    zf::WriteDebugLine(zf::DebugLineKind::kSend, 3, zf::plat::TickCount());
    EXPECT_TRUE(Lines().empty());
    SetZefframDebugReceiver(&Collect, &m_collected);
    zf::WriteDebugLine(zf::DebugLineKind::kSend, 4, zf::plat::TickCount());
    EXPECT_EQ(Lines().size(), 1u);
}

// A line nobody receives is not formatted (or is skipped by its writer), yet
// its tick still goes into the total, so the next line received shows the
// total it would have shown had every line been received.
TEST_F(DebugLineTest, UnreceivedLinesStillAddTheirTick) {
    zf::WriteDebugLine(zf::DebugLineKind::kSend, 1, 0);
    SetZefframDebugReceiver(nullptr, nullptr);
    zf::WriteDebugLine(zf::DebugLineKind::kSend, 2, 1234);
    zf::WriteDebugLine(zf::DebugLineKind::kReceive, 3, 5);
    zf::SkipDebugLines(7, 3);
    SetZefframDebugReceiver(&Collect, &m_collected);
    zf::WriteDebugLine(zf::DebugLineKind::kSend, 4, 0);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    Fields before, after;
    ASSERT_TRUE(Parse(lines[0], &before));
    ASSERT_TRUE(Parse(lines[1], &after));
    EXPECT_EQ(static_cast<std::uint32_t>(after.tick) - static_cast<std::uint32_t>(before.tick),
              1260u);
}

// Lines are wanted while a receiver is set or the platform's debug output
// has a listener; a monitor that starts or stops is noticed within the
// recheck interval of the ticks the lines carry.
TEST(DebugLineWanted, FollowsTheReceiverAndTheDebugOutputMonitor) {
    if (zf::plat::DebugOutputListened()) GTEST_SKIP() << "a debugger or a monitor listens";
    std::uint32_t tick = zf::plat::TickCount();
    EXPECT_FALSE(zf::DebugLineWanted(tick));
    Collected collected;
    SetZefframDebugReceiver(&Collect, &collected);
    EXPECT_TRUE(zf::DebugLineWanted(tick));
    SetZefframDebugReceiver(nullptr, nullptr);
    EXPECT_FALSE(zf::DebugLineWanted(tick));

    if (!zf::test::StartDebugOutputMonitor()) return;  // no such monitor here
    EXPECT_TRUE(zf::plat::DebugOutputListened());
    EXPECT_FALSE(zf::DebugLineWanted(tick + 1)) << "asked again before the interval";
    tick += zf::kListenRecheckMs;
    EXPECT_TRUE(zf::DebugLineWanted(tick));
    zf::test::StopDebugOutputMonitor();
    // The monitor's named objects are the system's: another process that
    // is just looking for a monitor (every connection's recheck does) holds
    // them open for a moment after this one let go.
    EXPECT_TRUE(zf::test::WaitUntil([] { return !zf::plat::DebugOutputListened(); }));
    EXPECT_TRUE(zf::DebugLineWanted(tick + 1));
    EXPECT_FALSE(zf::DebugLineWanted(tick + zf::kListenRecheckMs));
}

// A receiver always gets the context it was installed with, and once the
// change has returned the old receiver is no longer called.
struct Tagged {
    std::atomic<int> calls{0};
    std::atomic<int> mismatches{0};
};
Tagged g_first, g_second;
void First(const zwchar*, void* context) {
    if (context != &g_first) g_first.mismatches++;
    g_first.calls++;
}
void Second(const zwchar*, void* context) {
    if (context != &g_second) g_second.mismatches++;
    g_second.calls++;
}

TEST(DebugReceiver, ChangesWhileLinesAreWritten) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&stop] {
            while (!stop) zf::WriteDebugLine(zf::DebugLineKind::kSend, 5, zf::plat::TickCount());
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool bothCalled = true;
    for (int i = 0; i < 200 || g_first.calls == 0 || g_second.calls == 0; ++i) {
        if (std::chrono::steady_clock::now() > deadline) {
            bothCalled = false;
            break;
        }
        SetZefframDebugReceiver(&First, &g_first);
        SetZefframDebugReceiver(&Second, &g_second);
    }
    SetZefframDebugReceiver(nullptr, nullptr);
    const int first = g_first.calls, second = g_second.calls;
    for (int i = 0; i < 100; ++i)
        zf::WriteDebugLine(zf::DebugLineKind::kSend, 6, zf::plat::TickCount());
    EXPECT_EQ(g_first.calls, first);
    EXPECT_EQ(g_second.calls, second);
    stop = true;
    for (auto& t : writers) t.join();
    EXPECT_EQ(g_first.mismatches, 0);
    EXPECT_EQ(g_second.mismatches, 0);
    EXPECT_TRUE(bothCalled);
}

}  // namespace
