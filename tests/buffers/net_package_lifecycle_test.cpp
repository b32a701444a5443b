// Create and Destroy with borrowed and owned buffers, copies and assignment,
// raw byte moves and CopyTo. Run under AddressSanitizer, these also catch a
// buffer released twice, released while borrowed, or never released.
#include <gtest/gtest.h>

#include <cstring>

#include "net_package_test_util.h"

namespace package_test {
namespace {

// No test here writes this value as data, so a byte that still holds it was not touched.
const unsigned char kFill = 0xCC;

TEST(PackageLifecycle, ConstructedPackageIsEmpty) {
    CNetPackage p;
    EXPECT_EQ(p.GetData(), nullptr);
    EXPECT_EQ(p.GetDataSize(), 0u);
    EXPECT_EQ(p.GetVer(), 0);
    EXPECT_EQ(p.GetCmd(), 0);
    EXPECT_EQ(p.GetCodePage(), 936);
    unsigned char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(p.WriteRaw(bytes, sizeof bytes), 0u);
    EXPECT_EQ(p.ReadRaw(bytes, sizeof bytes), 0u);
    EXPECT_EQ(p.CopyTo(bytes, sizeof bytes), 0u);
    EXPECT_EQ(p.WriteString(Units(u"a").c_str()), 0u);
    // The text starts non-empty so that a failed read which cleared it would show.
    zwstring text = Units(u"keep");
    EXPECT_EQ(p.ReadString(text), 0u);
    EXPECT_EQ(text, Units(u"keep"));
}

TEST(PackageLifecycle, CreateSetsHeaderAndBuffer) {
    unsigned char buffer[8];
    TestPackage p;
    ASSERT_TRUE(p.Create(0x0110, 21, sizeof buffer, buffer));
    EXPECT_EQ(p.GetVer(), 0x0110);
    EXPECT_EQ(p.GetCmd(), 21);
    EXPECT_EQ(p.GetData(), buffer);
    EXPECT_EQ(p.BytesLeft(), 8u);
    EXPECT_FALSE(p.IsEnd());
    // Moves the position to the capacity, the point where no bytes are left and IsEnd turns true.
    p.StepIn(8);
    EXPECT_TRUE(p.IsEnd());
}

// The protected Create keeps version and command and sets the reverse flag;
// the public one always clears it.
TEST(PackageLifecycle, PublicCreateClearsReverseFlagProtectedKeepsHeader) {
    TestPackage p;
    ASSERT_TRUE(p.Create(0x0100, 0x4003, 4, nullptr));
    p.Destroy();
    ASSERT_TRUE(p.Create(4u, nullptr, true));
    EXPECT_EQ(p.GetVer(), 0x0100);
    EXPECT_EQ(p.GetCmd(), 0x4003);
    // 258 is 0x0102: reversed it is stored as 01 02, in the usual order as 02 01, so the two bytes
    // reveal which flag is in force.
    p << static_cast<unsigned short>(258);
    unsigned char out[2];
    ASSERT_EQ(p.CopyTo(out, sizeof out), 2u);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x01, 0x02}));

    // The same object had the reverse flag set a moment ago; getting 02 01 now shows that the
    // public Create cleared it.
    p.Destroy();
    ASSERT_TRUE(p.Create(1, 2, 4, nullptr));
    p << static_cast<unsigned short>(258);
    ASSERT_EQ(p.CopyTo(out, sizeof out), 2u);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x02, 0x01}));
}

TEST(PackageLifecycle, NegativeSizeIsRefusedAndChangesNothing) {
    unsigned char buffer[8];
    unsigned char other[8];
    CNetPackage p;
    ASSERT_TRUE(p.Create(1, 2, sizeof buffer, buffer));
    // Moves the position to 4, so that a refused Create which reset the position would be noticed
    // below.
    p << 5;
    // Tried with a caller's buffer and with a null one, so that the refusal covers both the
    // borrowed and the owned case.
    EXPECT_FALSE(p.Create(3, 4, -1, other));
    EXPECT_FALSE(p.Create(3, 4, -1, nullptr));
    EXPECT_EQ(p.GetVer(), 1);
    EXPECT_EQ(p.GetCmd(), 2);
    EXPECT_EQ(p.GetData(), buffer);
    EXPECT_EQ(p.GetDataSize(), 4u);
}

TEST(PackageLifecycle, ZeroSizeOwnedBufferHasNoRoom) {
    CNetPackage p;
    ASSERT_TRUE(p.Create(1, 2, 0, nullptr));
    // A zero size still succeeds with a non-null pointer, so a null GetData means no buffer rather
    // than an empty one.
    EXPECT_NE(p.GetData(), nullptr);
    p << 1;
    unsigned char byte = 7;
    EXPECT_EQ(p.WriteRaw(&byte, 1), 0u);
    EXPECT_EQ(p.ReadRaw(&byte, 1), 0u);
    EXPECT_EQ(p.CopyTo(&byte, 1), 0u);
    EXPECT_EQ(p.WriteString(Units(u"a").c_str()), 0u);
    EXPECT_EQ(p.GetDataSize(), 0u);
    // Neither ReadRaw nor CopyTo may store into the destination when they report 0 bytes.
    EXPECT_EQ(byte, 7);
}

TEST(PackageLifecycle, DestroyLeavesBorrowedBufferUntouched) {
    unsigned char buffer[8];
    std::memset(buffer, kFill, sizeof buffer);
    {
        CNetPackage p;
        ASSERT_TRUE(p.Create(0x0100, 9, sizeof buffer, buffer));
        p.SetCodePage(65001);
        p << 258;
        p.Destroy();
        EXPECT_EQ(p.GetData(), nullptr);
        EXPECT_EQ(p.GetDataSize(), 0u);
        EXPECT_EQ(p.GetVer(), 0x0100);
        EXPECT_EQ(p.GetCmd(), 9);
        EXPECT_EQ(p.GetCodePage(), 65001);
        // With no buffer the stream write is dropped and the position stays 0.
        p << 1;
        EXPECT_EQ(p.GetDataSize(), 0u);
        // Recreated over the same buffer; the destructor must not release it.
        ASSERT_TRUE(p.Create(0x0100, 9, sizeof buffer, buffer));
    }
    // The first four bytes are the int 258. Had the write of 1 after Destroy reached the old
    // buffer, the first byte would be 01.
    EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer),
              (Bytes{0x02, 0x01, 0x00, 0x00, kFill, kFill, kFill, kFill}));
}

TEST(PackageLifecycle, OwnedBufferIsReleasedOnce) {
    CNetPackage p;
    ASSERT_TRUE(p.Create(0, 0, 16, nullptr));
    p << 1;
    p.Destroy();
    EXPECT_EQ(p.GetData(), nullptr);
    // The second Destroy finds no buffer and must do nothing; a repeated release would stop the
    // run under AddressSanitizer.
    p.Destroy();
    ASSERT_TRUE(p.Create(0, 0, 16, nullptr));
    // Released by the destructor.
}

// Copies describe the same bytes with the same header, position and byte
// order, and never release them.
TEST(PackageLifecycle, CopiesShareTheBufferWithoutOwningIt) {
    TestPackage original;
    ASSERT_TRUE(original.Create(16u, nullptr, true));
    original.SetCodePage(1252);
    original << static_cast<unsigned short>(258);

    CNetPackage assigned;
    assigned = original;
    CNetPackage constructed(original);
    for (CNetPackage* copy : {&assigned, &constructed}) {
        EXPECT_EQ(copy->GetData(), original.GetData());
        EXPECT_EQ(copy->GetDataSize(), 2u);
        EXPECT_EQ(copy->GetVer(), original.GetVer());
        EXPECT_EQ(copy->GetCmd(), original.GetCmd());
        EXPECT_EQ(copy->GetCodePage(), 1252);
    }
    // The copy took over position 2, so these bytes land behind the original's first two instead
    // of overwriting them.
    assigned << static_cast<unsigned short>(0x0304);  // the original's byte order
    // Copies end in both ways, by Destroy and by going out of scope, and neither may release the
    // original's buffer.
    assigned.Destroy();
    { CNetPackage scoped(original); }
    constructed.Destroy();

    // The original's buffer is still alive and holds both writes.
    unsigned char out[4];
    // The original's own position does not limit this read, because CopyTo goes by capacity; that
    // is how the two bytes written through the copy become visible.
    ASSERT_EQ(original.CopyTo(out, sizeof out), 4u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x01, 0x02, 0x03, 0x04}));
}

// Assignment makes the target a copy that does not own its buffer. Applied to itself without a
// special case, that would drop the only owner and leak the buffer.
TEST(PackageLifecycle, SelfAssignmentKeepsOwnership) {
    CNetPackage p;
    ASSERT_TRUE(p.Create(7, 8, 16, nullptr));
    p << 5;
    CNetPackage& alias = p;
    p = alias;
    EXPECT_EQ(p.GetDataSize(), 4u);
    EXPECT_EQ(p.GetVer(), 7);
    // LeakSanitizer reports the buffer if the package stopped owning it.
}

// One row of the raw-move table. moved is the smaller of n and capacity - start: with capacity 8,
// start 4 and n 10 it is 4. Keep start within capacity, since StepIn does not check it, and
// capacity within the 16-byte arrays of the loop.
struct RawCase {
    const char* name;
    unsigned int capacity;
    unsigned int start;
    unsigned int n;
    unsigned int moved;
};

TEST(PackageLifecycle, RawMovesAtMostTheBytesLeft) {
    const RawCase cases[] = {
        {"zero_count", 8, 0, 0, 0}, {"at_end", 8, 8, 4, 0},          {"fits", 8, 2, 3, 3},
        {"exact", 8, 2, 6, 6},      {"more_than_left", 8, 4, 10, 4}, {"zero_capacity", 0, 0, 3, 0},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds 1 to 16, all different, so a move from the wrong offset gives the wrong values.
        unsigned char source[16];
        for (unsigned int i = 0; i < sizeof source; ++i)
            source[i] = static_cast<unsigned char>(i + 1);

        // Larger than any capacity in the table: a write past the capacity lands in the spare
        // bytes, and the comparison of all 16 catches it.
        Bytes buffer(16, kFill);
        TestPackage writer;
        ASSERT_TRUE(writer.Create(c.capacity, buffer.data(), false));
        writer.StepIn(c.start);
        EXPECT_EQ(writer.WriteRaw(source, c.n), c.moved);
        EXPECT_EQ(writer.GetDataSize(), c.start + c.moved);
        Bytes expected(16, kFill);
        std::memcpy(expected.data() + c.start, source, c.moved);
        EXPECT_EQ(buffer, expected);

        unsigned char destination[16];
        std::memset(destination, kFill, sizeof destination);
        TestPackage reader;
        // Here the source array serves as the package's buffer. In the "fits" row, start 2 and n 3
        // must deliver the values 3, 4 and 5.
        ASSERT_TRUE(reader.Create(c.capacity, source, false));
        reader.StepIn(c.start);
        EXPECT_EQ(reader.ReadRaw(destination, c.n), c.moved);
        EXPECT_EQ(reader.GetDataSize(), c.start + c.moved);
        // Bytes beyond moved must keep the fill, so a read that stores more than it reports fails.
        Bytes read(16, kFill);
        std::memcpy(read.data(), source + c.start, c.moved);
        EXPECT_EQ(Bytes(destination, destination + 16), read);
    }
}

TEST(PackageLifecycle, PushPopAndStepInMoveWithoutChecks) {
    unsigned char buffer[6];
    std::memset(buffer, kFill, sizeof buffer);
    TestPackage p;
    ASSERT_TRUE(p.Create(sizeof buffer, buffer, true));
    const unsigned char in[3] = {1, 2, 3};
    p.Push(in, 3);  // raw bytes: the reverse flag does not apply
    p.StepIn(1);
    EXPECT_EQ(p.GetDataSize(), 4u);
    // Returns the position to 0, so that Pop reads back what Push wrote.
    p.ResetAccessPointer();
    unsigned char out[3] = {0, 0, 0};
    p.Pop(out, 3);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(p.BytesLeft(), 3u);
    // StepIn only moved the position over this byte; it stored nothing there.
    EXPECT_EQ(buffer[3], kFill);
}

// CopyTo copies from offset 0 up to the capacity, whatever the position.
TEST(PackageLifecycle, CopyToCopiesFromTheStart) {
    unsigned char buffer[16];
    for (unsigned int i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<unsigned char>(i);
    CNetPackage p;
    ASSERT_TRUE(p.Create(0, 0, sizeof buffer, buffer));
    p << 258;
    // Taken after the write, so the expected bytes begin with 02 01 00 00 and go on with 04, 05
    // and so on.
    Bytes whole(buffer, buffer + sizeof buffer);

    // The position is 4, so the sizes cover nothing, less than the position, more than it, exactly
    // the capacity and more than the capacity; 100 is cut to 16.
    for (unsigned int n : {0u, 3u, 8u, 16u, 100u}) {
        SCOPED_TRACE(n);
        unsigned char out[32];
        std::memset(out, kFill, sizeof out);
        const unsigned int k = n < 16 ? n : 16;
        EXPECT_EQ(p.CopyTo(out, n), k);
        EXPECT_EQ(Bytes(out, out + k), Bytes(whole.begin(), whole.begin() + k));
        // The byte just behind the copy must be untouched. k is at most 16, so the index stays
        // inside the 32-byte array.
        EXPECT_EQ(out[k], kFill);
        EXPECT_EQ(p.GetDataSize(), 4u);
    }
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x02, 0x01, 0x00, 0x00}));
}

}  // namespace
}  // namespace package_test
