// MD5 as RFC 1321 gives it. Whole blocks go to the round function straight
// from the caller's input; only a partial block is copied.
#include "core/digest.h"

#include <cstring>

namespace zf {
namespace {

// Computes an MD5 over bytes or UTF-16 code units that arrive in pieces of whatever size. Update
// and UpdateUtf16Le turn the input into blocks of sixteen little-endian words, and Block folds
// each block into m_state. m_bytes counts the whole message, and its low six bits tell how many
// bytes wait in m_pending, so fewer than 64 wait there between calls. Final pads the rest, folds
// in the last one or two blocks and writes the state out, so it has to come last. CredentialDigest
// runs these steps over one text.
inline std::uint32_t LoadLe32(const unsigned char* p) {
    // Building the word from shifts gives the same value on hosts of either byte order: bytes 78
    // 56 34 12 (hex) become 0x12345678. Each byte is widened to unsigned first, so that shifting
    // the top one by 24 cannot overflow a signed int.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline void StoreLe32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void LoadBlock(const unsigned char* block, std::uint32_t words[16]) {
    for (int i = 0; i < 16; ++i) words[i] = LoadLe32(block + 4 * i);
}

// Two code units make one little-endian word: the first is its low half.
inline void LoadUnitBlock(const zwchar* units, std::uint32_t words[16]) {
    for (int i = 0; i < 16; ++i) {
        // The cast to 16 bits keeps a signed unit type from spreading its sign into the upper
        // half. Units 0x0041 and 0x0042 become 0x00420041, the word their four low-byte-first
        // bytes would give.
        words[i] = std::uint32_t{static_cast<std::uint16_t>(units[2 * i])} |
                   std::uint32_t{static_cast<std::uint16_t>(units[2 * i + 1])} << 16;
    }
}

inline std::uint32_t Rotl(std::uint32_t v, unsigned s) {
    // REQUIRES: s from 1 to 31, since a shift by 32 is undefined; the steps below pass 4 to 23.
    return (v << s) | (v >> (32 - s));
}

// One step, a = b + ((a + f(b, c, d) + word + constant) <<< S), written so that
// the newest value b enters as late as possible: the word, the constant and
// the parts of f without b are added first, off the chain of dependent steps.
// G's two halves never overlap, so it is their sum.
template <unsigned S>
inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t wordPlusT) {
    a += wordPlusT;
    // Takes the bit of c where b has a one and the bit of d where it has a zero.
    a += d ^ (b & (c ^ d));
    a = b + Rotl(a, S);
}
template <unsigned S>
inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t wordPlusT) {
    a += wordPlusT + (c & ~d);
    a += b & d;
    a = b + Rotl(a, S);
}
template <unsigned S>
inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t wordPlusT) {
    a += wordPlusT;
    a += b ^ (c ^ d);
    a = b + Rotl(a, S);
}
template <unsigned S>
inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t wordPlusT) {
    a += wordPlusT;
    a += c ^ (b | ~d);
    a = b + Rotl(a, S);
}

}  // namespace

// m_pending is left unset: m_bytes tells how much of it is filled, and Final pads the remainder
// before a block is read from it.
Md5::Md5() : m_state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, m_bytes(0) {}

// The four variables change roles through the order of the arguments instead of being moved about,
// so after every four steps each is back in its first role. Sums wrap modulo 2^32, as the
// algorithm needs.
void Md5::Block(const std::uint32_t x[16]) {
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    StepF<7>(a, b, c, d, x[0] + 0xd76aa478u);
    StepF<12>(d, a, b, c, x[1] + 0xe8c7b756u);
    StepF<17>(c, d, a, b, x[2] + 0x242070dbu);
    StepF<22>(b, c, d, a, x[3] + 0xc1bdceeeu);
    StepF<7>(a, b, c, d, x[4] + 0xf57c0fafu);
    StepF<12>(d, a, b, c, x[5] + 0x4787c62au);
    StepF<17>(c, d, a, b, x[6] + 0xa8304613u);
    StepF<22>(b, c, d, a, x[7] + 0xfd469501u);
    StepF<7>(a, b, c, d, x[8] + 0x698098d8u);
    StepF<12>(d, a, b, c, x[9] + 0x8b44f7afu);
    StepF<17>(c, d, a, b, x[10] + 0xffff5bb1u);
    StepF<22>(b, c, d, a, x[11] + 0x895cd7beu);
    StepF<7>(a, b, c, d, x[12] + 0x6b901122u);
    StepF<12>(d, a, b, c, x[13] + 0xfd987193u);
    StepF<17>(c, d, a, b, x[14] + 0xa679438eu);
    StepF<22>(b, c, d, a, x[15] + 0x49b40821u);

    StepG<5>(a, b, c, d, x[1] + 0xf61e2562u);
    StepG<9>(d, a, b, c, x[6] + 0xc040b340u);
    StepG<14>(c, d, a, b, x[11] + 0x265e5a51u);
    StepG<20>(b, c, d, a, x[0] + 0xe9b6c7aau);
    StepG<5>(a, b, c, d, x[5] + 0xd62f105du);
    StepG<9>(d, a, b, c, x[10] + 0x02441453u);
    StepG<14>(c, d, a, b, x[15] + 0xd8a1e681u);
    StepG<20>(b, c, d, a, x[4] + 0xe7d3fbc8u);
    StepG<5>(a, b, c, d, x[9] + 0x21e1cde6u);
    StepG<9>(d, a, b, c, x[14] + 0xc33707d6u);
    StepG<14>(c, d, a, b, x[3] + 0xf4d50d87u);
    StepG<20>(b, c, d, a, x[8] + 0x455a14edu);
    StepG<5>(a, b, c, d, x[13] + 0xa9e3e905u);
    StepG<9>(d, a, b, c, x[2] + 0xfcefa3f8u);
    StepG<14>(c, d, a, b, x[7] + 0x676f02d9u);
    StepG<20>(b, c, d, a, x[12] + 0x8d2a4c8au);

    StepH<4>(a, b, c, d, x[5] + 0xfffa3942u);
    StepH<11>(d, a, b, c, x[8] + 0x8771f681u);
    StepH<16>(c, d, a, b, x[11] + 0x6d9d6122u);
    StepH<23>(b, c, d, a, x[14] + 0xfde5380cu);
    StepH<4>(a, b, c, d, x[1] + 0xa4beea44u);
    StepH<11>(d, a, b, c, x[4] + 0x4bdecfa9u);
    StepH<16>(c, d, a, b, x[7] + 0xf6bb4b60u);
    StepH<23>(b, c, d, a, x[10] + 0xbebfbc70u);
    StepH<4>(a, b, c, d, x[13] + 0x289b7ec6u);
    StepH<11>(d, a, b, c, x[0] + 0xeaa127fau);
    StepH<16>(c, d, a, b, x[3] + 0xd4ef3085u);
    StepH<23>(b, c, d, a, x[6] + 0x04881d05u);
    StepH<4>(a, b, c, d, x[9] + 0xd9d4d039u);
    StepH<11>(d, a, b, c, x[12] + 0xe6db99e5u);
    StepH<16>(c, d, a, b, x[15] + 0x1fa27cf8u);
    StepH<23>(b, c, d, a, x[2] + 0xc4ac5665u);

    StepI<6>(a, b, c, d, x[0] + 0xf4292244u);
    StepI<10>(d, a, b, c, x[7] + 0x432aff97u);
    StepI<15>(c, d, a, b, x[14] + 0xab9423a7u);
    StepI<21>(b, c, d, a, x[5] + 0xfc93a039u);
    StepI<6>(a, b, c, d, x[12] + 0x655b59c3u);
    StepI<10>(d, a, b, c, x[3] + 0x8f0ccc92u);
    StepI<15>(c, d, a, b, x[10] + 0xffeff47du);
    StepI<21>(b, c, d, a, x[1] + 0x85845dd1u);
    StepI<6>(a, b, c, d, x[8] + 0x6fa87e4fu);
    StepI<10>(d, a, b, c, x[15] + 0xfe2ce6e0u);
    StepI<15>(c, d, a, b, x[6] + 0xa3014314u);
    StepI<21>(b, c, d, a, x[13] + 0x4e0811a1u);
    StepI<6>(a, b, c, d, x[4] + 0xf7537e82u);
    StepI<10>(d, a, b, c, x[11] + 0xbd3af235u);
    StepI<15>(c, d, a, b, x[2] + 0x2ad7d2bbu);
    StepI<21>(b, c, d, a, x[9] + 0xeb86d391u);

    // The block's result is added to the state it started from, not stored over it; this chains
    // each block to those before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void Md5::Update(const void* bytes, std::size_t count) {
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    // Read before m_bytes grows, as it is the fill level of m_pending from earlier calls. With 10
    // bytes waiting and 100 coming in, 54 complete the pending block and the last 46 are kept for
    // later.
    std::size_t used = static_cast<std::size_t>(m_bytes & 63);
    m_bytes += count;
    std::uint32_t words[16];
    if (used != 0) {
        const std::size_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(m_pending + used, in, take);
        used += take;
        in += take;
        count -= take;
        // Still no whole block: the input is used up, and folding now would take in bytes that
        // were never filled.
        if (used < 64) return;
        LoadBlock(m_pending, words);
        Block(words);
    }
    for (; count >= 64; in += 64, count -= 64) {
        LoadBlock(in, words);
        Block(words);
    }
    // m_pending is empty by now, its old content folded in above or never there, so the tail goes
    // to its start.
    if (count != 0) std::memcpy(m_pending, in, count);
}

void Md5::UpdateUtf16Le(const zwchar* units, std::size_t count) {
    std::uint32_t words[16];
    while (count != 0) {
        // Whole blocks can skip the byte copy only when nothing is pending, because a block must
        // start on a 64-byte boundary of the message. If 10 bytes wait, each 32 units passed
        // through Update leave 10 waiting again, so the rest of this call goes by the slower way.
        if ((m_bytes & 63) == 0 && count >= 32) {
            for (; count >= 32; units += 32, count -= 32) {
                LoadUnitBlock(units, words);
                Block(words);
                // Block does not count what it folds in, so the length is kept up here; Update
                // does so itself for the other path.
                m_bytes += 64;
            }
            continue;
        }
        // A partial block: spell up to 32 units out as bytes.
        unsigned char bytes[64];
        const std::size_t take = count < 32 ? count : 32;
        for (std::size_t i = 0; i < take; ++i) {
            const auto unit = static_cast<std::uint16_t>(units[i]);
            bytes[2 * i] = static_cast<unsigned char>(unit);
            bytes[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
        }
        Update(bytes, 2 * take);
        units += take;
        count -= take;
    }
}

void Md5::Final(unsigned char digest[16]) {
    // Taken from the message alone: the padding written below goes straight into m_pending and is
    // not counted.
    const std::uint64_t bits = m_bytes * 8;
    std::size_t used = static_cast<std::size_t>(m_bytes & 63);
    // There is room for this byte, since at most 63 are waiting.
    m_pending[used++] = 0x80;
    std::uint32_t words[16];
    // The length needs the last 8 bytes of a block. With 55 bytes waiting, the marker makes 56 and
    // one block is enough; with 56 it makes 57, so this block is filled with zeros and the length
    // goes into a second one.
    if (used > 56) {
        std::memset(m_pending + used, 0, 64 - used);
        LoadBlock(m_pending, words);
        Block(words);
        used = 0;
    }
    std::memset(m_pending + used, 0, 64 - used);
    LoadBlock(m_pending, words);
    // The length in bits fills the last two words, low half first; they are set after LoadBlock,
    // which would overwrite them.
    words[14] = static_cast<std::uint32_t>(bits);
    words[15] = static_cast<std::uint32_t>(bits >> 32);
    Block(words);
    for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, m_state[i]);
}

void CredentialDigest(const zwchar* text, std::size_t units, unsigned char digest[16]) {
    Md5 md5;
    md5.UpdateUtf16Le(text, units);
    md5.Final(digest);
}

}  // namespace zf
