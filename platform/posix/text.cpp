// UTF-16 <-> UTF-8 conversion with the results of the Windows converter
// called with flags 0: ill-formed input is replaced by U+FFFD rather than
// rejected, a destination that is too small fails the whole call. The ANSI
// code page is UTF-8 here. Thread-safe (no state).
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace zf {
namespace plat {
namespace {

const char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Collects output units or bytes, or only counts them when there is no
// destination. Once the destination is full, the conversion has failed.
template <typename Unit>
class Output {
  public:
    Output(Unit* dst, int capacity) : m_dst(dst), m_capacity(dst == nullptr ? 0 : capacity) {}

    void Put(char32_t value) {
        if (m_capacity != 0) {
            if (m_count >= m_capacity) {
                m_overflow = true;
                return;
            }
            m_dst[m_count] = static_cast<Unit>(value);
        }
        ++m_count;
    }
    // The count, or 0 when the destination was too small.
    int Result() const { return m_overflow ? 0 : m_count; }
    bool Failed() const { return m_overflow; }

  private:
    Unit* m_dst;
    int m_capacity;  // 0: count only
    int m_count = 0;
    bool m_overflow = false;
};

// Writes straight into a destination that is known to be large enough.
template <typename Unit>
class RoomyOutput {
  public:
    explicit RoomyOutput(Unit* dst) : m_start(dst), m_at(dst) {}

    void Put(char32_t value) { *m_at++ = static_cast<Unit>(value); }
    int Result() const { return static_cast<int>(m_at - m_start); }
    bool Failed() const { return false; }
    Unit* At() { return m_at; }
    void Advance(int n) { m_at += n; }

  private:
    Unit* m_start;
    Unit* m_at;
};

template <typename Out>
void PutUtf8(Out& out, char32_t c) {
    if (c < 0x80) {
        out.Put(c);
    } else if (c < 0x800) {
        out.Put(0xC0 | (c >> 6));
        out.Put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out.Put(0xE0 | (c >> 12));
        out.Put(0x80 | ((c >> 6) & 0x3F));
        out.Put(0x80 | (c & 0x3F));
    } else {
        out.Put(0xF0 | (c >> 18));
        out.Put(0x80 | ((c >> 12) & 0x3F));
        out.Put(0x80 | ((c >> 6) & 0x3F));
        out.Put(0x80 | (c & 0x3F));
    }
}

template <typename Out>
void PutUtf16(Out& out, char32_t c) {
    if (c < 0x10000) {
        out.Put(c);
    } else {
        out.Put(0xD800 + ((c - 0x10000) >> 10));
        out.Put(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at text[*pos] and advances *pos. An ill-formed
// sequence yields U+FFFD for its maximal subpart: the longest prefix of a
// well-formed sequence that was seen (at least one byte), so that the byte
// which broke it starts the next sequence.
char32_t DecodeUtf8(const unsigned char* text, int length, int* pos) {
    const unsigned char lead = text[(*pos)++];
    if (lead < 0x80) return lead;

    int trailing;
    char32_t value;
    unsigned char secondLow = 0x80;  // range of the first trailing byte
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        value = lead & 0x0Fu;
        if (lead == 0xE0) secondLow = 0xA0;   // no overlongs
        if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        value = lead & 0x07u;
        if (lead == 0xF0) secondLow = 0x90;   // no overlongs
        if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
    } else {
        return kReplacement;  // continuation byte, C0, C1 or F5..FF
    }

    for (int i = 0; i < trailing; ++i) {
        if (*pos >= length) return kReplacement;
        const unsigned char next = text[*pos];
        const unsigned char low = i == 0 ? secondLow : 0x80;
        const unsigned char high = i == 0 ? secondHigh : 0xBF;
        if (next < low || next > high) return kReplacement;
        value = (value << 6) | (next & 0x3Fu);
        ++*pos;
    }
    return value;
}

template <typename Out>
int EncodeUtf8(const zwchar* src, int units, Out out) {
    for (int i = 0; i < units && !out.Failed(); ++i) {
        char32_t c = src[i];
        if (c < 0x80) {  // most text: one byte, no further test
            out.Put(c);
            continue;
        }
        if (IsHighSurrogate(c) && i + 1 < units && IsLowSurrogate(src[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(src[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = kReplacement;
        }
        PutUtf8(out, c);
    }
    return out.Result();
}

}  // namespace

int WideToMultiByte(CodePage, const zwchar* src, int units, char* dst, int dstBytes) {
    if (src == nullptr || units < 0 || dstBytes < 0) return 0;
    // No code unit takes more than three bytes (a surrogate pair, two units,
    // takes four): with that much room no write needs a check. Callers size
    // their buffers so.
    if (dst != nullptr && dstBytes / 3 >= units) {
        return EncodeUtf8(src, units, RoomyOutput<char>(dst));
    }
    return EncodeUtf8(src, units, Output<char>(dst, dstBytes));
}

int MultiByteToWide(CodePage, const char* src, int bytes, zwchar* dst, int dstUnits) {
    if (src == nullptr || bytes < 0 || dstUnits < 0) return 0;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(src);
    // No byte yields more than one code unit (four bytes yield two): with as
    // many units of room as bytes no write needs a check, and runs of ASCII
    // are widened sixteen bytes at a time.
    if (dst != nullptr && dstUnits >= bytes) {
        RoomyOutput<zwchar> out(dst);
        int pos = 0;
        while (pos < bytes) {
            if (bytes - pos >= 16) {
                // A local copy: the compiler need not fear that the stores
                // change the source, and widens all sixteen at once.
                unsigned char run[16];
                std::memcpy(run, text + pos, sizeof run);
                std::uint64_t low, high;
                std::memcpy(&low, run, 8);
                std::memcpy(&high, run + 8, 8);
                if (((low | high) & 0x8080808080808080ull) == 0) {
                    zwchar* at = out.At();
                    for (int i = 0; i < 16; ++i) at[i] = run[i];
                    out.Advance(16);
                    pos += 16;
                    continue;
                }
            }
            if (text[pos] < 0x80) {
                out.Put(text[pos++]);
                continue;
            }
            PutUtf16(out, DecodeUtf8(text, bytes, &pos));
        }
        return out.Result();
    }
    Output<zwchar> out(dst, dstUnits);
    int pos = 0;
    while (pos < bytes && !out.Failed()) PutUtf16(out, DecodeUtf8(text, bytes, &pos));
    return out.Result();
}

std::size_t WideLength(const zwchar* text) {
    if (text == nullptr) return 0;
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// Only the ASCII digits: what iswdigit() gives in the C locale. Windows also
// counts a few other Unicode digits; the library parses ASCII text only.
bool WideIsDigit(zwchar unit) {
    return unit >= u'0' && unit <= u'9';
}

}  // namespace plat
}  // namespace zf
