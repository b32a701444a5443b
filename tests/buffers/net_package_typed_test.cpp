// Typed writes and reads of every width in both byte orders, ReverseBytes,
// and the behaviour without room.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "net_package_test_util.h"

namespace package_test {
namespace {

const unsigned char kFill = 0xCC;

struct TypedCase {
    std::string name;
    unsigned int width;
    Bytes little;  // stored bytes without the reverse flag
    Bytes value;   // the value's bytes in memory
    std::function<void(CNetPackage&)> write;
    // Reads one value into a destination pre-filled with `fill` and returns
    // the destination's bytes; empty when a byte next to it changed.
    std::function<Bytes(CNetPackage&, unsigned char fill)> read;
};

template <typename T>
TypedCase Case(const std::string& name, T value, const Bytes& little) {
    TypedCase c;
    c.name = name;
    c.width = sizeof(T);
    c.little = little;
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&value);
    c.value.assign(raw, raw + sizeof(T));
    c.write = [value](CNetPackage& p) { p << value; };
    c.read = [](CNetPackage& p, unsigned char fill) {
        struct {
            unsigned char before[8];
            T slot;
            unsigned char after[8];
        } guarded;
        std::memset(&guarded, fill, sizeof guarded);
        p >> guarded.slot;
        for (unsigned char b : guarded.before)
            if (b != fill) return Bytes();
        for (unsigned char b : guarded.after)
            if (b != fill) return Bytes();
        const unsigned char* got = reinterpret_cast<const unsigned char*>(&guarded.slot);
        return Bytes(got, got + sizeof(T));
    };
    return c;
}

std::vector<TypedCase> AllCases() {
    return {
        Case<char>("char", 'A', {0x41}),
        Case<char>("char_0x80", static_cast<char>(0x80), {0x80}),
        Case<unsigned char>("uchar", 0xFE, {0xFE}),
        Case<short>("short_minus2", -2, {0xFE, 0xFF}),
        Case<short>("short_258", 258, {0x02, 0x01}),
        Case<unsigned short>("ushort_258", 258, {0x02, 0x01}),
        Case<int>("int_258", 258, {0x02, 0x01, 0x00, 0x00}),
        Case<int>("int_minus2", -2, {0xFE, 0xFF, 0xFF, 0xFF}),
        Case<unsigned int>("uint_258", 258u, {0x02, 0x01, 0x00, 0x00}),
        Case<unsigned int>("uint_deadbeef", 0xDEADBEEFu, {0xEF, 0xBE, 0xAD, 0xDE}),
        Case<float>("float_1", 1.0f, {0x00, 0x00, 0x80, 0x3F}),
        Case<float>("float_minus2_5", -2.5f, {0x00, 0x00, 0x20, 0xC0}),
        Case<long long>("longlong_1", 1LL, {0x01, 0, 0, 0, 0, 0, 0, 0}),
        Case<long long>("longlong_minus2", -2LL, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        Case<unsigned long long>("ulonglong_258", 258ULL, {0x02, 0x01, 0, 0, 0, 0, 0, 0}),
        Case<unsigned long long>("ulonglong_pattern", 0x0102030405060708ULL,
                                 {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}),
    };
}

// Writes each value at offset 1 (unaligned) of a 16-byte buffer and reads it
// back, in both byte orders; no byte outside the value may change.
TEST(PackageTyped, WritesAndReadsEveryWidthInBothByteOrders) {
    for (const TypedCase& c : AllCases()) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(c.name + (reverse ? " reversed" : " little-endian"));
            unsigned char buffer[16];
            std::memset(buffer, kFill, sizeof buffer);
            TestPackage p;
            ASSERT_TRUE(p.Create(sizeof buffer, buffer, reverse));
            p.StepIn(1);
            c.write(p);
            EXPECT_EQ(p.GetDataSize(), 1 + c.width);

            const Bytes expected = reverse ? Reversed(c.little) : c.little;
            Bytes all = Concat({Bytes(1, kFill), expected});
            all.resize(sizeof buffer, kFill);
            EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), all);

            p.ResetAccessPointer();
            p.StepIn(1);
            EXPECT_EQ(c.read(p, 0x00), c.value);
            EXPECT_EQ(p.GetDataSize(), 1 + c.width);
        }
    }
}

// With one byte fewer than the width left, nothing is written or read and the
// access position stays.
TEST(PackageTyped, WithoutRoomNothingMoves) {
    for (const TypedCase& c : AllCases()) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(c.name + (reverse ? " reversed" : " little-endian"));
            unsigned char buffer[16];
            std::memset(buffer, kFill, sizeof buffer);
            TestPackage p;
            ASSERT_TRUE(p.Create(sizeof buffer, buffer, reverse));
            const unsigned int start = sizeof buffer - (c.width - 1);
            p.StepIn(start);
            ASSERT_EQ(p.BytesLeft(), c.width - 1);

            c.write(p);
            EXPECT_EQ(p.GetDataSize(), start);
            EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), Bytes(sizeof buffer, kFill));

            EXPECT_EQ(c.read(p, 0x5A), Bytes(c.width, 0x5A));
            EXPECT_EQ(p.GetDataSize(), start);
        }
    }
}

TEST(PackageTyped, EmptyPackageHasNoRoom) {
    CNetPackage p;
    p << 1;
    p << 'x';
    int value = 7;
    p >> value;
    EXPECT_EQ(value, 7);
    EXPECT_EQ(p.GetDataSize(), 0u);
}

// An owned 16-byte buffer through the public Create, and the protected
// Create with the reverse flag.
TEST(PackageTyped, IntInOwnedBuffer) {
    CNetPackage little;
    ASSERT_TRUE(little.Create(0, 0, 16, nullptr));
    little << 258;
    EXPECT_EQ(little.GetDataSize(), 4u);
    unsigned char out[4];
    ASSERT_EQ(little.CopyTo(out, sizeof out), 4u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x02, 0x01, 0x00, 0x00}));

    TestPackage big;
    ASSERT_TRUE(big.Create(16u, nullptr, true));
    big << 258;
    ASSERT_EQ(big.CopyTo(out, sizeof out), 4u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x00, 0x00, 0x01, 0x02}));
}

TEST(PackageTyped, ReverseBytesTouchesOnlyItsRange) {
    for (unsigned int n : {0u, 1u, 2u, 3u, 4u, 7u, 8u}) {
        SCOPED_TRACE(n);
        char bytes[12];
        for (int i = 0; i < 12; ++i) bytes[i] = static_cast<char>(i);
        TestPackage p;
        p.ReverseBytes(bytes + 2, n);
        for (unsigned int i = 0; i < 12; ++i) {
            const unsigned int expected = (i >= 2 && i < 2 + n) ? 2 + (2 + n - 1 - i) : i;
            EXPECT_EQ(static_cast<unsigned int>(bytes[i]), expected) << "byte " << i;
        }
    }
}

// Every type and two strings written into one package and read back in
// order, in both byte orders.
TEST(PackageTyped, RoundTripOfEveryType) {
    const zwstring text = Units(u"h\u00e9llo \u4e2d\U0001F600");
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "little-endian");
        TestPackage p;
        ASSERT_TRUE(p.Create(256u, nullptr, reverse));
        const std::vector<TypedCase> cases = AllCases();
        for (const TypedCase& c : cases) c.write(p);
        p << text.c_str();
        p << Units(u"x").c_str();
        const unsigned int written = p.GetDataSize();

        p.ResetAccessPointer();
        for (const TypedCase& c : cases) EXPECT_EQ(c.read(p, 0x00), c.value) << c.name;
        zwstring first;
        zwstring second;
        p >> first;
        p >> second;
        EXPECT_EQ(first, text);
        EXPECT_EQ(second, Units(u"x"));
        EXPECT_EQ(p.GetDataSize(), written);
    }
}

}  // namespace
}  // namespace package_test
