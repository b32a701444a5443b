// The request encoder: one writer per payload field kind of the command
// catalogue, and Queue, which lays a request's fields out in one contiguous
// payload and queues it as one frame. A request method reads as its table:
//
//     return Queue<kLogin>(*this, Text(user), Digest(password), Digest(secondPassword));
//
// Queue checks at compile time that the kinds of the fields, in order, are the
// catalogue's layout for the command. A payload made of fixed-size fields only
// lives on the stack; a payload with a text lives on the stack while small and
// in one heap block otherwise.
//
// Field values hold the caller's pointers for the duration of one Queue call;
// nothing here keeps state, so any thread may build requests at any time.
#ifndef ZEFFRAM_REQUESTS_FIELDS_H_
#define ZEFFRAM_REQUESTS_FIELDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "requests/catalogue.h"
#include "zeffram/export.h"
#include "zeffram/net_connection.h"

namespace zf {
namespace req {

// Every field value offers:
//   kKind, kFixed (its size is known at compile time) and, when fixed, kWidth;
//   InLimits():  false when the argument is too long for its field (checked
//                before any storage is taken);
//   MostBytes(): an upper bound of the bytes Put writes;
//   Put(out):    writes the field at out and returns the end, or null when the
//                converted text does not fit its count.

// Writes the low width bytes of value at out, least significant first;
// returns the end.
inline unsigned char* PutLittleEndian(std::uint64_t value, std::size_t width, unsigned char* out) {
    for (std::size_t i = 0; i < width; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return out + width;
}

template <FieldKind K, typename T>
class Integer {
  public:
    static constexpr FieldKind kKind = K;
    static constexpr bool kFixed = true;
    static constexpr std::size_t kWidth = FixedWidth(K);

    explicit constexpr Integer(T value) : value_(value) {}

    constexpr bool InLimits() const { return true; }
    constexpr std::size_t MostBytes() const { return kWidth; }
    unsigned char* Put(unsigned char* out) const {
        // Conversion to the unsigned type is modular, so negative values come
        // out in two's complement.
        return PutLittleEndian(static_cast<std::uint64_t>(value_), kWidth, out);
    }

  private:
    T value_;
};

using U8 = Integer<kU8, unsigned char>;
using U32 = Integer<kU32, unsigned int>;
using I32 = Integer<kI32, int>;
using I64 = Integer<kI64, long long>;

// Texts and digests take arguments of fewer than 65,536 code units.
constexpr std::size_t kMaxTextUnits = 0xFFFF;

class Digest {
  public:
    static constexpr FieldKind kKind = kDigest;
    static constexpr bool kFixed = true;
    static constexpr std::size_t kWidth = FixedWidth(kDigest);

    // REQUIRES: text is NUL-terminated and outlives the field.
    explicit Digest(const zwchar* text);

    bool InLimits() const { return units_ <= kMaxTextUnits; }
    constexpr std::size_t MostBytes() const { return kWidth; }
    unsigned char* Put(unsigned char* out) const;

  private:
    const zwchar* text_;
    std::size_t units_;
};

// Writes the count (countWidth bytes, little-endian) and the UTF-8 form of
// units code units at out; returns the end, or null when the UTF-8 form is
// longer than the count can say. Unpaired surrogates become U+FFFD.
// REQUIRES: out has room for countWidth + 3 * units bytes.
unsigned char* PutCountedText(const zwchar* text, std::size_t units, std::size_t countWidth,
                              unsigned char* out);

template <FieldKind K>
class CountedText {
  public:
    static constexpr FieldKind kKind = K;
    static constexpr bool kFixed = false;
    static constexpr std::size_t kCountWidth = CountWidth(K);
    // Every code unit gives at least one UTF-8 byte: a longer argument can
    // never fit its count.
    static constexpr std::size_t kMostUnits = kCountWidth == 1 ? 0xFF : kMaxTextUnits;

    // REQUIRES: text is NUL-terminated and outlives the field.
    explicit CountedText(const zwchar* text);

    bool InLimits() const { return units_ <= kMostUnits; }
    // A UTF-16 code unit never needs more than three UTF-8 bytes (a surrogate
    // pair, two units, needs four).
    std::size_t MostBytes() const { return kCountWidth + 3 * units_; }
    unsigned char* Put(unsigned char* out) const {
        return PutCountedText(text_, units_, kCountWidth, out);
    }

  private:
    const zwchar* text_;
    std::size_t units_;
};

using Text = CountedText<kText>;
using ShortText = CountedText<kShortText>;

// Payload storage: on the stack up to kStackBytes, else one heap block.
class PayloadBuffer {
  public:
    static constexpr std::size_t kStackBytes = 1024;

    explicit PayloadBuffer(std::size_t bytes)
        : heap_(bytes > kStackBytes ? new unsigned char[bytes] : nullptr) {}
    PayloadBuffer(const PayloadBuffer&) = delete;
    PayloadBuffer& operator=(const PayloadBuffer&) = delete;

    unsigned char* data() { return heap_ ? heap_.get() : stack_; }

  private:
    unsigned char stack_[kStackBytes];
    std::unique_ptr<unsigned char[]> heap_;
};

template <typename... Fields>
constexpr bool LayoutIs(const Command& command) {
    const std::array<FieldKind, sizeof...(Fields)> kinds{Fields::kKind...};
    if (command.fieldCount != kinds.size()) return false;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (command.fields[i].kind != kinds[i]) return false;
    }
    return true;
}

// Writes the fields one after the other; stops at the first that does not
// fit (null).
template <typename... Fields>
unsigned char* PutAll(unsigned char* out, const Fields&... fields) {
    ((out = out != nullptr ? fields.Put(out) : nullptr), ...);
    return out;
}

// Queues one frame of the command's kind with the payload.
bool Submit(CNetConnection& connection, const Command& command, unsigned char* payload,
            std::size_t length);

// Builds the payload of command kCode from the fields, in wire order, and
// queues it as one frame. False, with nothing queued, when a text exceeds its
// field's limits or the frame does not fit (the send queue's room; 65,524
// payload bytes for a V110 frame).
template <CommandCode kCode, typename... Fields>
bool Queue(CNetConnection& connection, const Fields&... fields) {
    constexpr const Command* command = FindCommand(kCode);
    static_assert(command != nullptr, "the command is missing from the catalogue");
    static_assert(LayoutIs<Fields...>(*command), "the fields differ from the catalogue layout");

    if (!(fields.InLimits() && ...)) return false;
    if constexpr ((Fields::kFixed && ...)) {
        std::array<unsigned char, (std::size_t{0} + ... + Fields::kWidth)> payload;
        PutAll(payload.data(), fields...);
        return Submit(connection, *command, payload.data(), payload.size());
    } else {
        PayloadBuffer payload((std::size_t{0} + ... + fields.MostBytes()));
        const unsigned char* end = PutAll(payload.data(), fields...);
        if (end == nullptr) return false;
        return Submit(connection, *command, payload.data(),
                      static_cast<std::size_t>(end - payload.data()));
    }
}

}  // namespace req
}  // namespace zf

#endif  // ZEFFRAM_REQUESTS_FIELDS_H_
