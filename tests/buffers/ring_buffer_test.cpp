// CRingBuffer through its exported interface: position arithmetic at and
// across the wrap, all-or-nothing refusals, the two reports, sharing by
// assignment, and many writers with one reader.
#include "zeffram/ring_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/scratch_dir.h"

namespace {

using zf::test::ReadFileBytes;
using zf::test::ScratchDir;

// The report of PrintDebugInfoA, read back from a file.
std::string ReportA(CRingBuffer& buffer, const ScratchDir& dir) {
    // The file is opened in binary mode so that line ends reach the comparison untranslated, and
    // it must be closed before it is read back, because stdio may still hold part of the text.
    const std::string path = dir.File("report-a.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    buffer.PrintDebugInfoA(f);
    std::fclose(f);
    return ReadFileBytes(path);
}

// Same route for the wide report. Its file name differs from the one in WideReportBytes, so both
// can be used within one comparison.
std::string ReportW(CRingBuffer& buffer, const ScratchDir& dir) {
    const std::string path = dir.File("report-w.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    buffer.PrintDebugInfoW(f);
    std::fclose(f);
    return ReadFileBytes(path);
}

// The bytes a wide stdio report of this text takes on this platform.
std::string WideReportBytes(const zwstring& text, const ScratchDir& dir) {
    // The expected bytes come from the platform's own wide writer, so the tests need not know how
    // wide text is encoded in a file.
    const std::string path = dir.File("expected-w.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    zf::plat::WriteWideText(f, text.data(), text.size());
    std::fclose(f);
    return ReadFileBytes(path);
}

// Copying stops at the first zero unit, so a text with a zero inside has to be assembled with
// push_back. A surrogate pair stays two units.
zwstring Wide(const char16_t* text) {
    zwstring out;
    for (; *text != 0; ++text) out.push_back(static_cast<zwchar>(*text));
    return out;
}

// The five numbers stand in the order in which the report prints them. For a created buffer, size
// is the capacity plus one, and a position may equal size when it rests at the storage end.
struct State {
    int size, canRead, canWrite, readPos, writePos;
};

// Fields start at -1, which no script expects, so a report line that fails to parse makes the
// comparison fail instead of passing as zero.
State Parse(const std::string& report) {
    State s{-1, -1, -1, -1, -1};
    std::sscanf(report.c_str(),
                "Total Size:%d\nBytes can read:%d\nBytes can write:%d\nRead Ptr:%d\nWrite Ptr:%d\n",
                &s.size, &s.canRead, &s.canWrite, &s.readPos, &s.writePos);
    return s;
}

// ---- Position arithmetic: each case is a script of operations run against
// a model of the queue's content; checks stand between the operations.

enum class Op { kWrite, kRead, kBack, kCheck, kSpans, kCommit };

// One record serves all operations, and fields that an operation does not use hold filler values.
struct Step {
    Op op;
    unsigned int n;  // bytes for kWrite / kRead / kBack / kCommit; kSpans: the first's length
    bool ok;         // expected result of kWrite / kRead / kCommit
    State state;     // for kCheck: size, canRead, canWrite, readPos, writePos
};

Step Write(unsigned int n, bool ok = true) {
    return {Op::kWrite, n, ok, {}};
}
Step Read(unsigned int n, bool ok = true) {
    return {Op::kRead, n, ok, {}};
}
// BackRead has no expected result here. The script must not ask for more bytes than the last
// successful read or commit took, since the model restores them from that record.
Step Back(unsigned int n) {
    return {Op::kBack, n, true, {}};
}
// The readable spans: the first holds first bytes, the second the rest.
Step Spans(unsigned int first) {
    return {Op::kSpans, first, true, {}};
}
// Consumes bytes without copying them out, the usual partner of Spans, which only looks at them.
Step Commit(unsigned int n, bool ok = true) {
    return {Op::kCommit, n, ok, {}};
}
// In a valid script canRead plus canWrite equals the capacity, which the runner checks separately
// against the buffer.
Step Check(int size, int canRead, int canWrite, int readPos, int writePos) {
    return {Op::kCheck, 0, true, {size, canRead, canWrite, readPos, writePos}};
}

// Each script starts on a freshly created buffer with both positions at 0.
struct ArithmeticCase {
    const char* name;
    unsigned int capacity;
    std::vector<Step> steps;
    // Expected storage from its first byte (empty: not checked). Written
    // bytes are numbered 1, 2, 3 ... in the order they went in.
    std::vector<unsigned char> storage;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of a dump of the object's bytes.
void PrintTo(const ArithmeticCase& c, std::ostream* os) {
    *os << c.name;
}

class RingBufferArithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

// Every successful operation is applied to the buffer and to a deque that holds the expected
// content, so reads, spans and the final drain can be compared with it. After a refused operation
// the report must equal the one taken just before the step.
TEST_P(RingBufferArithmetic, FollowsTheScript) {
    const ArithmeticCase& c = GetParam();
    ScratchDir dir;
    CRingBuffer buffer;
    ASSERT_TRUE(buffer.Create(c.capacity));
    std::deque<unsigned char> model;
    // Holds the bytes taken by the latest successful read or commit, from whose tail Back rebuilds
    // the front of the model.
    std::vector<unsigned char> lastRead;
    // Written bytes are numbered from here. The number wraps modulo 256, which the 1 MiB case
    // relies on.
    unsigned char next = 1;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        const std::string before = ReportA(buffer, dir);
        switch (step.op) {
            case Op::kWrite: {
                std::vector<unsigned char> bytes(step.n + 1);  // never null, even for 0
                // WriteRaw refuses a null pointer even for zero bytes, so Write(0) needs a real
                // address. Removing the element keeps the vector's allocation.
                bytes.pop_back();
                for (std::size_t k = 0; k < bytes.size(); ++k) {
                    bytes[k] = static_cast<unsigned char>(next + k);
                }
                // A mismatch ends the test here, since the model and the buffer would disagree in
                // all later steps.
                ASSERT_EQ(buffer.WriteRaw(bytes.data(), step.n), step.ok);
                if (step.ok) {
                    model.insert(model.end(), bytes.begin(), bytes.end());
                    next = static_cast<unsigned char>(next + step.n);
                } else {
                    EXPECT_EQ(ReportA(buffer, dir), before);
                }
                break;
            }
            case Op::kRead: {
                // The extra element gives Read(0) a real address, and the 0xEE fill shows after a
                // refusal that no byte was copied out.
                std::vector<unsigned char> bytes(step.n + 1, 0xEE);
                ASSERT_EQ(buffer.ReadRaw(bytes.data(), step.n), step.ok);
                if (step.ok) {
                    const std::vector<unsigned char> expected(model.begin(),
                                                              model.begin() + step.n);
                    bytes.pop_back();
                    EXPECT_EQ(bytes, expected);
                    model.erase(model.begin(), model.begin() + step.n);
                    lastRead = expected;
                } else {
                    EXPECT_EQ(bytes, std::vector<unsigned char>(step.n + 1, 0xEE));
                    EXPECT_EQ(ReportA(buffer, dir), before);
                }
                break;
            }
            case Op::kBack:
                buffer.BackRead(step.n);
                // After Write(6), Read(4), Back(4) the bytes 1 to 4 stand in front of 5 and 6
                // again.
                model.insert(model.begin(), lastRead.end() - step.n, lastRead.end());
                break;
            case Op::kSpans: {
                const unsigned char* first = nullptr;
                const unsigned char* second = nullptr;
                unsigned int firstLength = 0;
                unsigned int secondLength = 0;
                // The spans are pointers into the storage and nothing is consumed. With bytes 7 to
                // 11 written across the wrap of a 9-byte storage, the first span holds 7, 8, 9 and
                // the second 10, 11.
                EXPECT_EQ(buffer.ReadableSpans(&first, &firstLength, &second, &secondLength),
                          model.size());
                EXPECT_EQ(firstLength, step.n);
                // Must hold before the spans are copied below, because wrong lengths would make
                // the copy read outside the queued bytes.
                ASSERT_EQ(firstLength + secondLength, model.size());
                std::vector<unsigned char> seen(first, first + firstLength);
                seen.insert(seen.end(), second, second + secondLength);
                EXPECT_EQ(seen, std::vector<unsigned char>(model.begin(), model.end()));
                break;
            }
            case Op::kCommit:
                ASSERT_EQ(buffer.CommitRead(step.n), step.ok);
                if (step.ok) {
                    // Recorded before the erase so that a later Back can undo a commit just as it
                    // undoes a read; "SpansFromStorageEnd" does this.
                    lastRead.assign(model.begin(), model.begin() + step.n);
                    model.erase(model.begin(), model.begin() + step.n);
                } else {
                    EXPECT_EQ(ReportA(buffer, dir), before);
                }
                break;
            case Op::kCheck: {
                const State s = Parse(ReportA(buffer, dir));
                EXPECT_EQ(s.size, step.state.size);
                EXPECT_EQ(s.canRead, step.state.canRead);
                EXPECT_EQ(s.canWrite, step.state.canWrite);
                EXPECT_EQ(s.readPos, step.state.readPos);
                EXPECT_EQ(s.writePos, step.state.writePos);
                // The accessors must agree with the numbers printed in the report.
                EXPECT_EQ(buffer.BytesCanRead(), static_cast<unsigned>(step.state.canRead));
                EXPECT_EQ(buffer.BytesCanWrite(), static_cast<unsigned>(step.state.canWrite));
                EXPECT_EQ(buffer.BytesCanRead() + buffer.BytesCanWrite(), c.capacity);
                break;
            }
        }
    }
    if (!c.storage.empty()) {
        const std::string report = ReportA(buffer, dir);
        const std::string content(c.storage.begin(), c.storage.end());
        // The closing quote and newline are part of the search, so the content has to match to its
        // last byte with nothing after it.
        EXPECT_NE(report.find("Buffer Content:\"" + content + "\"\n"), std::string::npos);
    }
    // Whatever is left comes out in order.
    std::vector<unsigned char> rest(model.size() + 1);
    // The vector above has one spare element, so a drained queue still passes a real address and
    // the zero-byte read succeeds.
    ASSERT_TRUE(buffer.ReadRaw(rest.data(), static_cast<unsigned>(model.size())));
    rest.pop_back();
    EXPECT_EQ(rest, std::vector<unsigned char>(model.begin(), model.end()));
    EXPECT_EQ(buffer.BytesCanRead(), 0u);
}

// Storage has one byte more than the capacity, so equal positions mean empty and a full queue
// still has them apart. In "WriteAcrossTheWrap" five bytes go in at 6 of 9: three reach the end,
// two go to the start, and the write position becomes 2. Going back 5 from read position 2 gives 2
// - 5 + 9 = 6. A position that lands exactly on the end stays there: in "PositionAtStorageEnd" it
// reads 9, and the next write of 3 starts at 0 and ends at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, RingBufferArithmetic,
    ::testing::Values(
        ArithmeticCase{"Capacity1MiB",
                       0x100000,
                       {Check(1048577, 0, 1048576, 0, 0), Write(1048576),
                        Check(1048577, 1048576, 0, 0, 1048576), Write(1, false)},
                       {}},
        ArithmeticCase{"FullQueueRefuses",
                       4,
                       {Write(4), Check(5, 4, 0, 0, 4), Write(1, false), Read(5, false), Read(4),
                        Check(5, 0, 4, 4, 4)},
                       {}},
        ArithmeticCase{"WriteAcrossTheWrap",
                       8,
                       {Write(6), Read(6), Check(9, 0, 8, 6, 6), Write(5), Check(9, 5, 3, 6, 2)},
                       // 1..6 first; 7, 8, 9 at the end, 10, 11 from the start.
                       {10, 11, 3, 4, 5, 6, 7, 8, 9}},
        ArithmeticCase{"ReadAcrossTheWrap",
                       8,
                       {Write(6), Read(6), Write(5), Read(5), Check(9, 0, 8, 2, 2), Write(3),
                        Read(2), Check(9, 1, 7, 4, 5)},
                       {}},
        ArithmeticCase{"PositionAtStorageEnd",
                       8,
                       {Write(5), Read(5), Write(4), Check(9, 4, 4, 5, 9), Read(4),
                        Check(9, 0, 8, 9, 9), Write(3), Check(9, 3, 5, 9, 3)},
                       {10, 11, 12, 4, 5, 6, 7, 8, 9}},
        ArithmeticCase{
            "WriteFromStorageEndFillsQueue",
            8,
            {Write(5), Read(5), Write(4), Read(4), Write(8), Check(9, 8, 0, 9, 8), Write(1, false)},
            {}},
        ArithmeticCase{"ReadThenBackReadRestores",
                       8,
                       {Write(6), Read(4), Back(4), Check(9, 6, 2, 0, 6), Read(6)},
                       {}},
        ArithmeticCase{"BackReadWraps",
                       8,
                       {Write(6), Read(6), Write(5), Read(5), Check(9, 0, 8, 2, 2), Back(5),
                        Check(9, 5, 3, 6, 2)},
                       {}},
        ArithmeticCase{"BackReadFromStorageEnd",
                       8,
                       {Write(5), Read(5), Write(4), Read(4), Back(4), Check(9, 4, 4, 5, 9)},
                       {}},
        ArithmeticCase{"SpansAndCommitAcrossTheWrap",
                       8,
                       {Write(6), Read(6), Write(5), Spans(3), Commit(4), Check(9, 1, 7, 1, 2),
                        Spans(1), Commit(1), Spans(0)},
                       {}},
        ArithmeticCase{"SpansFromStorageEnd",
                       8,
                       {Write(5), Read(5), Write(4), Read(4), Write(3), Spans(3), Commit(2),
                        Check(9, 1, 7, 2, 3), Back(2), Spans(3)},
                       {}},
        ArithmeticCase{
            "CommitRefusesMoreThanQueued",
            8,
            {Write(3), Commit(4, false), Commit(0), Check(9, 3, 5, 0, 3), Commit(3), Spans(0)},
            {}},
        ArithmeticCase{"ZeroCountsChangeNothing",
                       8,
                       {Write(3), Write(0), Read(0), Check(9, 3, 5, 0, 3), Read(1), Back(0),
                        Check(9, 2, 6, 1, 3)},
                       {}}),
    [](const ::testing::TestParamInfo<ArithmeticCase>& p) { return p.param.name; });

// Pages given back while the queue is empty leave it working: later writes
// read back whole, at the positions the queue had, across the wrap too; with
// bytes queued nothing is given back.
TEST(RingBuffer, DrainedPagesGoBackAndTheQueueGoesOn) {
    // 256 KiB spans many memory pages, so there are whole pages to give back.
    const unsigned int kCapacity = 0x40000;
    CRingBuffer buffer;
    ASSERT_TRUE(buffer.Create(kCapacity));
    // A round moves 262044 bytes through a storage of 262145. With the positions carried over, the
    // second round has 101 bytes left before the end and must wrap.
    std::vector<unsigned char> bytes(kCapacity - 100);
    // Neighbouring bytes differ, so a page that came back zeroed would show in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    std::vector<unsigned char> out(bytes.size());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(buffer.WriteRaw(bytes.data(), static_cast<unsigned int>(bytes.size())));
        buffer.DiscardDrainedPages();  // bytes queued: nothing goes
        ASSERT_TRUE(buffer.ReadRaw(out.data(), static_cast<unsigned int>(out.size())));
        EXPECT_EQ(out, bytes);
        buffer.DiscardDrainedPages();
        EXPECT_EQ(buffer.BytesCanRead(), 0u);
        // The full capacity must be available again after each drain, whatever happened to the
        // pages.
        EXPECT_EQ(buffer.BytesCanWrite(), kCapacity);
    }
}

// ---- Refusals

TEST(RingBuffer, NullPointersAreRefusedEvenForZeroBytes) {
    ScratchDir dir;
    CRingBuffer buffer;
    ASSERT_TRUE(buffer.Create(8));
    // With three bytes queued and room for five, a refusal below can only be due to the null
    // pointer.
    ASSERT_TRUE(buffer.WriteRaw("abc", 3));
    const std::string before = ReportA(buffer, dir);
    EXPECT_FALSE(buffer.WriteRaw(nullptr, 0));
    EXPECT_FALSE(buffer.WriteRaw(nullptr, 2));
    EXPECT_FALSE(buffer.ReadRaw(nullptr, 0));
    EXPECT_FALSE(buffer.ReadRaw(nullptr, 2));
    EXPECT_EQ(ReportA(buffer, dir), before);
}

TEST(RingBuffer, WithoutStorageNothingToReadAndNoRoom) {
    ScratchDir dir;
    // Even the total size is 0 here, without the extra storage byte that a created buffer reports.
    const std::string emptyReport =
        "Total Size:0\nBytes can read:0\nBytes can write:0\nRead Ptr:0\nWrite "
        "Ptr:0\nBuffer Content:\"\"\n";
    char byte = 'x';

    // Three ways to have no storage, namely never created, destroyed, and a failed Create, must
    // behave alike.
    CRingBuffer fresh;
    CRingBuffer destroyed;
    ASSERT_TRUE(destroyed.Create(8));
    ASSERT_TRUE(destroyed.WriteRaw("abc", 3));
    destroyed.Destroy();
    destroyed.Destroy();  // a second call does nothing more
    CRingBuffer failed;   // the storage size would not fit 32 bits
    // The storage needs one byte more than the capacity, and 0xFFFFFFFF + 1 does not fit 32 bits.
    EXPECT_FALSE(failed.Create(0xFFFFFFFFu));

    for (CRingBuffer* b : {&fresh, &destroyed, &failed}) {
        EXPECT_EQ(b->BytesCanRead(), 0u);
        EXPECT_EQ(b->BytesCanWrite(), 0u);
        EXPECT_FALSE(b->WriteRaw(&byte, 1));
        EXPECT_FALSE(b->ReadRaw(&byte, 1));
        // A zero-byte request with a real pointer succeeds even without storage, whereas a null
        // pointer is refused.
        EXPECT_TRUE(b->WriteRaw(&byte, 0));
        EXPECT_TRUE(b->ReadRaw(&byte, 0));
        EXPECT_EQ(ReportA(*b, dir), emptyReport);
        EXPECT_EQ(ReportW(*b, dir), WideReportBytes(Wide(u"Total Size:0\nBytes can read:0\nBytes "
                                                         u"can write:0\nRead Ptr:0\nWrite "
                                                         u"Ptr:0\nBuffer Content:\"\"\n"),
                                                    dir));
    }
}

// ---- Reports

TEST(RingBufferReport, NarrowShowsStorageFromFirstByteToEnd) {
    ScratchDir dir;
    CRingBuffer buffer;
    ASSERT_TRUE(buffer.Create(8));
    ASSERT_TRUE(buffer.WriteRaw("abcdef", 6));
    char out[6];
    ASSERT_TRUE(buffer.ReadRaw(out, 6));
    // From position 6, "ghi" fills the last three bytes and "jk" goes to the start. Bytes already
    // read are not cleared, so "cdef" still shows between them.
    ASSERT_TRUE(buffer.WriteRaw("ghijk", 5));
    // No zero byte anywhere: the content stops at the end of the storage.
    EXPECT_EQ(ReportA(buffer, dir),
              "Total Size:9\nBytes can read:5\nBytes can write:3\nRead Ptr:6\nWrite "
              "Ptr:2\nBuffer Content:\"jkcdefghi\"\n");
}

// The report shows storage that was never written as empty, whatever the
// allocator handed out (here most likely the block just released, which held
// text): no byte that was never written is read.
TEST(RingBufferReport, NeverWrittenStorageReadsAsEmpty) {
    ScratchDir dir;
    CRingBuffer buffer;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(buffer.Create(64));
        EXPECT_EQ(ReportA(buffer, dir),
                  "Total Size:65\nBytes can read:0\nBytes can write:64\nRead Ptr:0\nWrite "
                  "Ptr:0\nBuffer Content:\"\"\n")
            << "round " << round;
        // Fills the block with text before it is released, so the second round would show it if
        // the new storage were reported as it came.
        ASSERT_TRUE(buffer.WriteRaw(std::string(64, 'A').data(), 64));
        buffer.Destroy();
    }
}

TEST(RingBufferReport, NarrowStopsAtFirstZeroByte) {
    ScratchDir dir;
    CRingBuffer buffer;
    ASSERT_TRUE(buffer.Create(8));
    // The length is passed explicitly because the literal has a zero byte in the middle.
    ASSERT_TRUE(buffer.WriteRaw("ab\0cd", 5));
    char out[1];
    // Moves the read position to 1, yet the report still begins at the first storage byte and
    // shows the consumed 'a'.
    ASSERT_TRUE(buffer.ReadRaw(out, 1));
    EXPECT_EQ(ReportA(buffer, dir),
              "Total Size:9\nBytes can read:4\nBytes can write:4\nRead Ptr:1\nWrite "
              "Ptr:5\nBuffer Content:\"ab\"\n");
}

// Fills every byte of the storage of size capacity + 1 with bytes, which
// must hold capacity + 1 bytes: the last one goes in after a wrap.
void FillWholeStorage(CRingBuffer& buffer, const std::string& bytes) {
    // A queue holds at most capacity bytes, one fewer than its storage, so filling the storage
    // takes two writes with a read between them. With "abcde" on a fresh buffer of capacity 4,
    // "abcd" goes in and out, then 'e' lands at index 4. One byte stays queued, with the read
    // position at 4 and the write position at 5.
    const auto capacity = static_cast<unsigned>(bytes.size() - 1);
    std::string sink(bytes.size(), '\0');
    ASSERT_TRUE(buffer.WriteRaw(bytes.data(), capacity));
    ASSERT_TRUE(buffer.ReadRaw(&sink[0], capacity));
    ASSERT_TRUE(buffer.WriteRaw(bytes.data() + capacity, 1));
}

// Gives the units as they lie in memory, in the host's byte order, ready to be written into the
// storage.
std::string HostUnits(const zwstring& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(zwchar));
}

TEST(RingBufferReport, WideShowsStorageAsUtf16Units) {
    ScratchDir dir;
    // Storage size 10: five whole units, none zero, and no room past them.
    CRingBuffer buffer;
    ASSERT_TRUE(buffer.Create(9));
    // The surrogate pair counts as two units, so the text has five units, or ten bytes.
    const zwstring text = Wide(u"A\u4E2D\U0001F600z");
    FillWholeStorage(buffer, HostUnits(text));
    EXPECT_EQ(ReportW(buffer, dir),
              WideReportBytes(Wide(u"Total Size:10\nBytes can read:1\nBytes can write:8\nRead "
                                   u"Ptr:9\nWrite Ptr:10\nBuffer Content:\"A\u4E2D\U0001F600z\"\n"),
                              dir));
}

TEST(RingBufferReport, WideIgnoresOddLastByteAndStopsAtZeroUnit) {
    ScratchDir dir;
    {
        // Storage size 9: four units and one byte that is not a unit.
        CRingBuffer buffer;
        ASSERT_TRUE(buffer.Create(8));
        // Four units take eight bytes and the '!' is the ninth, which must not appear in the wide
        // content.
        FillWholeStorage(buffer, HostUnits(Wide(u"wxyz")) + "!");
        EXPECT_EQ(ReportW(buffer, dir),
                  WideReportBytes(Wide(u"Total Size:9\nBytes can read:1\nBytes can write:7\nRead "
                                       u"Ptr:8\nWrite Ptr:9\nBuffer Content:\"wxyz\"\n"),
                                  dir));
    }
    {
        CRingBuffer buffer;
        ASSERT_TRUE(buffer.Create(8));
        zwstring units = Wide(u"pq");
        // Added by hand because Wide stops at a zero unit. The report must end before it and leave
        // out the 'r' that follows.
        units.push_back(0);
        units.push_back(static_cast<zwchar>(u'r'));
        const std::string bytes = HostUnits(units);
        ASSERT_TRUE(buffer.WriteRaw(bytes.data(), static_cast<unsigned>(bytes.size())));
        EXPECT_EQ(ReportW(buffer, dir),
                  WideReportBytes(Wide(u"Total Size:9\nBytes can read:8\nBytes can write:0\nRead "
                                       u"Ptr:0\nWrite Ptr:8\nBuffer Content:\"pq\"\n"),
                                  dir));
    }
}

// ---- Sharing by assignment (storage and mutex released once: run under
// AddressSanitizer, which reports a double release or a leak)

TEST(RingBufferSharing, CopiesShareStorageWithOwnPositions) {
    ScratchDir dir;
    CRingBuffer source;
    ASSERT_TRUE(source.Create(4));
    FillWholeStorage(source, "abcde");  // storage "abcde", 'e' still to read
    CRingBuffer assigned;
    // Assignment and copy construction are both covered, and each takes over the source's current
    // positions along with the storage.
    assigned = source;
    CRingBuffer constructed(source);

    char e = 0;
    // Only the reader's own position moves, so the other two still count 'e' as unread.
    ASSERT_TRUE(assigned.ReadRaw(&e, 1));
    EXPECT_EQ(e, 'e');
    EXPECT_EQ(assigned.BytesCanRead(), 0u);
    EXPECT_EQ(source.BytesCanRead(), 1u);
    EXPECT_EQ(constructed.BytesCanRead(), 1u);

    // What one object writes lands in the storage the others report.
    ASSERT_TRUE(assigned.WriteRaw("VW", 2));
    for (CRingBuffer* b : {&source, &constructed}) {
        EXPECT_NE(ReportA(*b, dir).find("Buffer Content:\"VWcde\""), std::string::npos);
    }

    // The storage outlives the object that created it, until the last sharer.
    source.Destroy();
    EXPECT_EQ(source.BytesCanWrite(), 0u);
    char two[3] = {};
    ASSERT_TRUE(assigned.ReadRaw(two, 2));
    EXPECT_STREQ(two, "VW");
    assigned.Destroy();
    // With the other two objects gone, this one still reads from its own position 4, so it holds
    // the storage by itself.
    ASSERT_TRUE(constructed.ReadRaw(&e, 1));
    EXPECT_EQ(e, 'e');
    ASSERT_TRUE(constructed.WriteRaw("q", 1));
}

// Walks through assignment to a buffer that has its own storage, already shares it, is the source
// itself, or takes over an object without storage.
TEST(RingBufferSharing, ReassignmentLetsGoOfOldStorage) {
    CRingBuffer a;
    ASSERT_TRUE(a.Create(8));
    CRingBuffer b;
    ASSERT_TRUE(b.Create(16));
    b = a;  // b's own storage is released here
    EXPECT_EQ(b.BytesCanWrite(), 8u);
    b = a;  // already sharing
    CRingBuffer& same = b;
    // Self-assignment through an alias must not release the storage that the object is about to
    // keep, which the write below confirms.
    b = same;
    ASSERT_TRUE(b.WriteRaw("k", 1));

    CRingBuffer empty;
    b = empty;  // from a buffer without storage: none, and no mutex
    EXPECT_EQ(b.BytesCanWrite(), 0u);
    EXPECT_FALSE(b.WriteRaw("k", 1));
    // Neither the 'k' written through b nor b letting go of the storage moved a's positions.
    EXPECT_EQ(a.BytesCanWrite(), 8u);
    ASSERT_TRUE(a.WriteRaw("abcdefgh", 8));

    CRingBuffer failed;
    EXPECT_FALSE(failed.Create(0xFFFFFFFFu));  // keeps its mutex, has no storage
    b = failed;
    EXPECT_EQ(b.BytesCanWrite(), 0u);
    // An object whose Create failed can still take over a working buffer, including its eight
    // queued bytes.
    failed = a;
    EXPECT_EQ(failed.BytesCanRead(), 8u);
}

TEST(RingBufferSharing, CreateTwiceStartsAfresh) {
    CRingBuffer a;
    ASSERT_TRUE(a.Create(8));
    ASSERT_TRUE(a.WriteRaw("abcdef", 6));
    CRingBuffer keeper;
    // Keeps the first storage in use while a is created again without a Destroy in between.
    keeper = a;
    ASSERT_TRUE(a.Create(4));
    EXPECT_EQ(a.BytesCanRead(), 0u);
    EXPECT_EQ(a.BytesCanWrite(), 4u);
    // If both objects still used one storage, these bytes would overwrite the start of "abcdef".
    ASSERT_TRUE(a.WriteRaw("wxyz", 4));
    // The sharer keeps the first storage and its content.
    char out[7] = {};
    ASSERT_TRUE(keeper.ReadRaw(out, 6));
    EXPECT_STREQ(out, "abcdef");
    char four[5] = {};
    ASSERT_TRUE(a.ReadRaw(four, 4));
    EXPECT_STREQ(four, "wxyz");

    // A failed Create also gives up the previous storage, so no room is left, yet the object can
    // be created again afterwards.
    EXPECT_FALSE(a.Create(0xFFFFFFFFu));
    EXPECT_EQ(a.BytesCanWrite(), 0u);
    ASSERT_TRUE(a.Create(2));
    EXPECT_EQ(a.BytesCanWrite(), 2u);
}

// ---- Many writers, one reader

// A block: writer (u32), sequence number (u32), body length (u32), then the
// body, whose bytes follow from the three.
std::uint32_t BodyLength(std::uint32_t writer, std::uint32_t seq) {
    // The result lies between 1 and 300, so a body is never empty. Writer 1 with sequence 2 gives
    // 1 + (14 + 13) % 300 = 28.
    return 1 + (seq * 7 + writer * 13) % 300;
}
// Depends on writer, sequence and index, so bytes mixed in from another block are likely to
// differ. The value is cut to 8 bits: writer 1, sequence 2, index 0 gives 31 + 6 = 37.
unsigned char BodyByte(std::uint32_t writer, std::uint32_t seq, std::uint32_t i) {
    return static_cast<unsigned char>(writer * 31 + seq * 3 + i);
}

// Reads blocks until every writer's blocks have come, each whole and in its
// writer's order.
void Drain(CRingBuffer& queue, std::uint32_t writers, std::uint32_t blocks) {
    // Order is required within one writer only; blocks of different writers may interleave freely.
    std::vector<std::uint32_t> nextSeq(writers, 0);
    std::uint32_t received = 0;
    // Turns a lost block into a test failure instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<unsigned char> body;
    while (received < writers * blocks) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << received << " blocks arrived";
        std::uint32_t head[3];
        // A refused read consumes nothing, so the loop can simply try again and never ends up with
        // part of a header.
        if (!queue.ReadRaw(head, sizeof head)) {
            std::this_thread::yield();
            continue;
        }
        const std::uint32_t w = head[0], seq = head[1], length = head[2];
        // The writer number is checked before it is used as an index, and the length before it
        // sizes the body.
        ASSERT_LT(w, writers);
        ASSERT_EQ(seq, nextSeq[w]) << "writer " << w;
        ASSERT_EQ(length, BodyLength(w, seq));
        // A block goes in whole, so its body is there already.
        body.assign(length, 0);
        // Must succeed at the first try: header and body were appended by one WriteRaw, and no
        // other thread reads from the queue.
        ASSERT_TRUE(queue.ReadRaw(body.data(), length));
        for (std::uint32_t i = 0; i < length; ++i) {
            ASSERT_EQ(body[i], BodyByte(w, seq, i)) << "writer " << w << " block " << seq;
        }
        ++nextSeq[w];
        ++received;
    }
}

TEST(RingBufferConcurrency, WritersAppendWholeBlocksWhileOneReaderDrains) {
    constexpr std::uint32_t kWriters = 4;
    constexpr std::uint32_t kBlocks = 400;
    CRingBuffer queue;
    // The largest block is 12 + 300 = 312 bytes and so always fits an empty queue. A block above
    // the capacity would keep its writer retrying until stop is set.
    ASSERT_TRUE(queue.Create(2000));  // small: writers meet a full queue often
    std::atomic<bool> stop{false};

    std::vector<std::thread> writers;
    for (std::uint32_t w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop variable changes while the
        // threads run; queue and stop are shared by reference.
        writers.emplace_back([&queue, &stop, w] {
            std::vector<unsigned char> block;
            for (std::uint32_t seq = 0; seq < kBlocks && !stop; ++seq) {
                const std::uint32_t length = BodyLength(w, seq);
                // Header and body are built in one piece and sent with a single WriteRaw, since
                // two separate writes could let another writer's bytes in between.
                block.assign(12 + length, 0);
                const std::uint32_t head[3] = {w, seq, length};
                std::memcpy(block.data(), head, sizeof head);
                for (std::uint32_t i = 0; i < length; ++i) block[12 + i] = BodyByte(w, seq, i);
                // A refused write stores nothing, so the whole block can be offered again without
                // duplicating any part of it.
                while (!queue.WriteRaw(block.data(), static_cast<unsigned>(block.size()))) {
                    if (stop) return;
                    std::this_thread::yield();
                }
            }
        });
    }

    Drain(queue, kWriters, kBlocks);
    // Drain also returns early when one of its assertions fails. The flag must be set before the
    // joins, or writers facing a full queue would retry forever.
    stop = true;
    for (auto& t : writers) t.join();
    // Checked after the joins, when no thread can still append, so any byte left over was not part
    // of an expected block.
    EXPECT_EQ(queue.BytesCanRead(), 0u);
}

}  // namespace
