// CNetPackage reads over arbitrary bytes, in both byte orders. The input is
// split into a program (which reads to make) and the payload; two packages
// read the same payload side by side, one little-endian through the public
// Create, one with the reverse flag through the protected Create, and a third
// round-trips typed values through writes.
//
// Invariants: no read goes past the payload (ASan: the payload is a heap block
// of exactly its size); 0 <= access position <= capacity; a typed read with
// too few bytes left changes neither the destination nor the position, and
// one with enough moves exactly its width; the reversed package reads the
// same bytes in the opposite order; ReadString moves by what it returns and
// yields at most one code unit per byte, none of them NUL; a typed value
// written and read back in either byte order comes back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "support/wide_text.h"
#include "zeffram/net_package.h"

namespace {

// Reaches the protected members: the reverse-flag Create and the position.
class Package : public CNetPackage {
  public:
    bool CreateOver(std::vector<unsigned char>& bytes, bool reverse) {
        return Create(static_cast<unsigned int>(bytes.size()),
                      bytes.empty() ? nullptr : bytes.data(), reverse);
    }
    bool CreateOwned(unsigned int size, bool reverse) { return Create(size, nullptr, reverse); }
    unsigned int Left() const { return BytesLeft(); }
    // REQUIRES: position <= capacity.
    void Seek(unsigned int position) {
        ResetAccessPointer();
        StepIn(position);
    }
};

template <typename T>
void ReadTypedPair(Package& plain, Package& reversed, unsigned int capacity) {
    const unsigned int left = plain.Left();
    FUZZ_CHECK(reversed.Left() == left);
    T a, b;
    std::memset(&a, 0xA5, sizeof a);
    std::memset(&b, 0xA5, sizeof b);
    const T untouched = a;
    plain >> a;
    reversed >> b;
    FUZZ_CHECK(plain.GetDataSize() <= capacity);
    if (left < sizeof(T)) {
        FUZZ_CHECK(plain.Left() == left && reversed.Left() == left);
        FUZZ_CHECK(std::memcmp(&a, &untouched, sizeof a) == 0);
        FUZZ_CHECK(std::memcmp(&b, &untouched, sizeof b) == 0);
        return;
    }
    FUZZ_CHECK(plain.Left() == left - sizeof(T) && reversed.Left() == left - sizeof(T));
    unsigned char pa[sizeof(T)], pb[sizeof(T)];
    std::memcpy(pa, &a, sizeof a);
    std::memcpy(pb, &b, sizeof b);
    for (std::size_t i = 0; i < sizeof(T); ++i) FUZZ_CHECK(pa[i] == pb[sizeof(T) - 1 - i]);
}

// One ReadString: it moves by what it returns; 0 only without room for the
// count (text unchanged), 2 for a zero count or a count at the very end;
// otherwise at most one code unit per byte taken, none of them NUL.
void ReadStringChecked(Package& package, unsigned int capacity) {
    const unsigned int left = package.Left();
    const zwstring unchanged = zf::test::Wide("unchanged");
    zwstring text = unchanged;
    const unsigned int got = package.ReadString(text);
    FUZZ_CHECK(package.GetDataSize() <= capacity);
    FUZZ_CHECK(got <= left && package.Left() == left - got);
    if (got == 0) {
        FUZZ_CHECK(left < 2 && text == unchanged);
        return;
    }
    if (got == 2) {
        // A zero count leaves the text; a count with no bytes after it empties it.
        FUZZ_CHECK(text == unchanged || text.empty());
        return;
    }
    FUZZ_CHECK(text.size() <= got - 2);
    for (zwchar unit : text) FUZZ_CHECK(unit != 0);
}

template <typename T>
void RoundTrip(T value, bool reverse) {
    Package p;
    FUZZ_CHECK(p.CreateOwned(sizeof(T), reverse));
    p << value;
    FUZZ_CHECK(p.GetDataSize() == sizeof(T));
    p << value;  // no room left: nothing written
    FUZZ_CHECK(p.GetDataSize() == sizeof(T));
    p.ResetAccessPointer();
    T back;
    p >> back;
    FUZZ_CHECK(std::memcmp(&back, &value, sizeof value) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::vector<unsigned char> program =
        input.ConsumeBytes<unsigned char>(input.ConsumeIntegralInRange<std::size_t>(0, 64));
    std::vector<unsigned char> payload = input.ConsumeRemainingBytes<unsigned char>();
    std::vector<unsigned char> mirror = payload;  // the same bytes, read in the other order
    const unsigned int capacity = static_cast<unsigned int>(payload.size());

    Package plain, reversed;
    FUZZ_CHECK(plain.CreateOver(payload, false));
    FUZZ_CHECK(reversed.CreateOver(mirror, true));
    for (unsigned char op : program) {
        switch (op % 12) {
            case 0:
                ReadTypedPair<char>(plain, reversed, capacity);
                break;
            case 1:
                ReadTypedPair<unsigned char>(plain, reversed, capacity);
                break;
            case 2:
                ReadTypedPair<short>(plain, reversed, capacity);
                break;
            case 3:
                ReadTypedPair<unsigned short>(plain, reversed, capacity);
                break;
            case 4:
                ReadTypedPair<int>(plain, reversed, capacity);
                break;
            case 5:
                ReadTypedPair<unsigned int>(plain, reversed, capacity);
                break;
            case 6:
                ReadTypedPair<float>(plain, reversed, capacity);
                break;
            case 7:
                ReadTypedPair<long long>(plain, reversed, capacity);
                break;
            case 8:
                ReadTypedPair<unsigned long long>(plain, reversed, capacity);
                break;
            case 9:
                ReadStringChecked(plain, capacity);
                ReadStringChecked(reversed, capacity);
                // The counts differ by byte order: read on side by side.
                reversed.Seek(plain.GetDataSize());
                break;
            case 10: {
                const unsigned int left = plain.Left();
                unsigned char raw[300];
                const unsigned int want = op / 12u * 13u;
                const unsigned int got = plain.ReadRaw(raw, want);
                FUZZ_CHECK(got == (want < left ? want : left));
                FUZZ_CHECK(reversed.ReadRaw(raw, want) == got);
                break;
            }
            default:
                plain.ResetAccessPointer();
                reversed.ResetAccessPointer();
                break;
        }
    }
    // The payload itself was only read.
    FUZZ_CHECK(payload == mirror);

    const std::uint64_t v = payload.size() >= 8 ? [&] {
        std::uint64_t x;
        std::memcpy(&x, payload.data(), sizeof x);
        return x;
    }() : 0x0102030405060708ull;
    for (bool reverse : {false, true}) {
        RoundTrip(static_cast<char>(v), reverse);
        RoundTrip(static_cast<short>(v), reverse);
        RoundTrip(static_cast<unsigned int>(v), reverse);
        RoundTrip(static_cast<long long>(v), reverse);
        float f;
        std::memcpy(&f, &v, sizeof f);
        RoundTrip(f, reverse);
    }
    return 0;
}
