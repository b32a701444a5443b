// The request encoder: one writer per payload field kind of the command
// catalogue, and Queue, which lays a request's fields out in one contiguous
// payload and queues it as one frame. A request method reads as its table:
//
//     return Queue<kLogin>(*this, Text(user), Digest(password), Digest(secondPassword));
//
// Queue checks at compile time that the kinds of the fields, in order, are the
// catalogue's layout for the command. It builds the whole frame in one block,
// the payload between room for the header and (V110) the trailer, which the
// connection fills in before it appends the block with one copy. A frame of
// fixed-size fields only lives on the stack; a frame with a text lives on the
// stack while small and in one heap block otherwise.
//
// Field values hold the caller's pointers for the duration of one Queue call;
// nothing here keeps state, so any thread may build requests at any time.
#ifndef ZEFFRAM_REQUESTS_FIELDS_H_
#define ZEFFRAM_REQUESTS_FIELDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "protocol/catalogue.h"
#include "protocol/frames.h"
#include "zeffram/export.h"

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

    explicit constexpr Integer(T value) : m_value(value) {}

    constexpr bool InLimits() const { return true; }
    constexpr std::size_t MostBytes() const { return kWidth; }
    unsigned char* Put(unsigned char* out) const {
        // Conversion to the unsigned type is modular, so negative values come
        // out in two's complement.
        return PutLittleEndian(static_cast<std::uint64_t>(m_value), kWidth, out);
    }

  private:
    T m_value;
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

    bool InLimits() const { return m_units <= kMaxTextUnits; }
    constexpr std::size_t MostBytes() const { return kWidth; }
    unsigned char* Put(unsigned char* out) const;

  private:
    const zwchar* m_text;
    std::size_t m_units;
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

    bool InLimits() const { return m_units <= kMostUnits; }
    // A UTF-16 code unit never needs more than three UTF-8 bytes (a surrogate
    // pair, two units, needs four).
    std::size_t MostBytes() const { return kCountWidth + 3 * m_units; }
    unsigned char* Put(unsigned char* out) const {
        return PutCountedText(m_text, m_units, kCountWidth, out);
    }

  private:
    const zwchar* m_text;
    std::size_t m_units;
};

using Text = CountedText<kText>;
using ShortText = CountedText<kShortText>;

// Frame storage: on the stack up to kStackBytes, else one heap block.
class PayloadBuffer {
  public:
    static constexpr std::size_t kStackBytes = 1024;

    explicit PayloadBuffer(std::size_t bytes)
        : m_heap(bytes > kStackBytes ? new unsigned char[bytes] : nullptr) {}
    PayloadBuffer(const PayloadBuffer&) = delete;
    PayloadBuffer& operator=(const PayloadBuffer&) = delete;

    unsigned char* data() { return m_heap ? m_heap.get() : m_stack; }

  private:
    unsigned char m_stack[kStackBytes];
    std::unique_ptr<unsigned char[]> m_heap;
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

// Appends the frame of command kCode, whose payload of length bytes stands in
// frame behind room for the command's header.
template <CommandCode kCode, typename Sink>
bool Append(Sink& sink, unsigned char* frame, std::size_t length) {
    const auto n = static_cast<std::uint32_t>(length);
    if constexpr (FindCommand(kCode)->frame == kV110) {
        return sink.AppendV110(kCode, frame, n);
    } else {
        return sink.AppendV100(kCode, frame, n);
    }
}

// Builds the frame of command kCode with the fields as its payload, in wire
// order, and appends it to the sink: the connection's shared state, which
// offers AppendV100 and AppendV110. False, with nothing queued, when a text
// exceeds its field's limits or the frame does not fit (the send queue's room;
// 65,524 payload bytes for a V110 frame).
template <CommandCode kCode, typename Sink, typename... Fields>
bool Queue(Sink& sink, const Fields&... fields) {
    static constexpr const Command* kCommand = FindCommand(kCode);
    static_assert(kCommand != nullptr, "the command is missing from the catalogue");
    static_assert(LayoutIs<Fields...>(*kCommand), "the fields differ from the catalogue layout");
    constexpr bool kV110Frame = kCommand->frame == kV110;
    constexpr std::size_t kHead = kV110Frame ? frames::kV110HeaderSize : frames::kV100HeaderSize;
    constexpr std::size_t kTail = kV110Frame ? frames::kTrailerSize : 0;

    if (!(fields.InLimits() && ...)) return false;
    if constexpr ((Fields::kFixed && ...)) {
        constexpr std::size_t kPayload = (std::size_t{0} + ... + Fields::kWidth);
        std::array<unsigned char, kHead + kPayload + kTail> frame;
        PutAll(frame.data() + kHead, fields...);
        return Append<kCode>(sink, frame.data(), kPayload);
    } else {
        PayloadBuffer frame(kHead + (std::size_t{0} + ... + fields.MostBytes()) + kTail);
        unsigned char* payload = frame.data() + kHead;
        const unsigned char* end = PutAll(payload, fields...);
        if (end == nullptr) return false;
        return Append<kCode>(sink, frame.data(), static_cast<std::size_t>(end - payload));
    }
}

}  // namespace req
}  // namespace zf

#endif  // ZEFFRAM_REQUESTS_FIELDS_H_
