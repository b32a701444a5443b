// MD5 as RFC 1321 gives it. Whole blocks go to the round function straight
// from the caller's input; only a partial block is copied.
#include "core/digest.h"

#include <cstring>

namespace zf {
namespace {

inline std::uint32_t LoadLe32(const unsigned char* p) {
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
        words[i] = std::uint32_t{static_cast<std::uint16_t>(units[2 * i])} |
                   std::uint32_t{static_cast<std::uint16_t>(units[2 * i + 1])} << 16;
    }
}

inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return z ^ (x & (y ^ z));
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

// a = b + ((a + f + word + constant) <<< S). The sum of a, word and constant
// does not wait for b, the previous step's result.
template <unsigned S>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t f, std::uint32_t wordPlusT) {
    a += wordPlusT;
    a += f;
    a = b + ((a << S) | (a >> (32 - S)));
}

// The second round's G(b, c, d) = (b & d) | (c & ~d): its two halves never
// both have bits set, so they can be added one by one, the half without b
// first.
template <unsigned S>
inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t wordPlusT) {
    a += wordPlusT;
    a += c & ~d;
    a += b & d;
    a = b + ((a << S) | (a >> (32 - S)));
}

}  // namespace

Md5::Md5() : m_state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, m_bytes(0) {}

void Md5::Block(const std::uint32_t x[16]) {
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    Step<7>(a, b, F(b, c, d), x[0] + 0xd76aa478u);
    Step<12>(d, a, F(a, b, c), x[1] + 0xe8c7b756u);
    Step<17>(c, d, F(d, a, b), x[2] + 0x242070dbu);
    Step<22>(b, c, F(c, d, a), x[3] + 0xc1bdceeeu);
    Step<7>(a, b, F(b, c, d), x[4] + 0xf57c0fafu);
    Step<12>(d, a, F(a, b, c), x[5] + 0x4787c62au);
    Step<17>(c, d, F(d, a, b), x[6] + 0xa8304613u);
    Step<22>(b, c, F(c, d, a), x[7] + 0xfd469501u);
    Step<7>(a, b, F(b, c, d), x[8] + 0x698098d8u);
    Step<12>(d, a, F(a, b, c), x[9] + 0x8b44f7afu);
    Step<17>(c, d, F(d, a, b), x[10] + 0xffff5bb1u);
    Step<22>(b, c, F(c, d, a), x[11] + 0x895cd7beu);
    Step<7>(a, b, F(b, c, d), x[12] + 0x6b901122u);
    Step<12>(d, a, F(a, b, c), x[13] + 0xfd987193u);
    Step<17>(c, d, F(d, a, b), x[14] + 0xa679438eu);
    Step<22>(b, c, F(c, d, a), x[15] + 0x49b40821u);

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

    Step<4>(a, b, H(b, c, d), x[5] + 0xfffa3942u);
    Step<11>(d, a, H(a, b, c), x[8] + 0x8771f681u);
    Step<16>(c, d, H(d, a, b), x[11] + 0x6d9d6122u);
    Step<23>(b, c, H(c, d, a), x[14] + 0xfde5380cu);
    Step<4>(a, b, H(b, c, d), x[1] + 0xa4beea44u);
    Step<11>(d, a, H(a, b, c), x[4] + 0x4bdecfa9u);
    Step<16>(c, d, H(d, a, b), x[7] + 0xf6bb4b60u);
    Step<23>(b, c, H(c, d, a), x[10] + 0xbebfbc70u);
    Step<4>(a, b, H(b, c, d), x[13] + 0x289b7ec6u);
    Step<11>(d, a, H(a, b, c), x[0] + 0xeaa127fau);
    Step<16>(c, d, H(d, a, b), x[3] + 0xd4ef3085u);
    Step<23>(b, c, H(c, d, a), x[6] + 0x04881d05u);
    Step<4>(a, b, H(b, c, d), x[9] + 0xd9d4d039u);
    Step<11>(d, a, H(a, b, c), x[12] + 0xe6db99e5u);
    Step<16>(c, d, H(d, a, b), x[15] + 0x1fa27cf8u);
    Step<23>(b, c, H(c, d, a), x[2] + 0xc4ac5665u);

    Step<6>(a, b, I(b, c, d), x[0] + 0xf4292244u);
    Step<10>(d, a, I(a, b, c), x[7] + 0x432aff97u);
    Step<15>(c, d, I(d, a, b), x[14] + 0xab9423a7u);
    Step<21>(b, c, I(c, d, a), x[5] + 0xfc93a039u);
    Step<6>(a, b, I(b, c, d), x[12] + 0x655b59c3u);
    Step<10>(d, a, I(a, b, c), x[3] + 0x8f0ccc92u);
    Step<15>(c, d, I(d, a, b), x[10] + 0xffeff47du);
    Step<21>(b, c, I(c, d, a), x[1] + 0x85845dd1u);
    Step<6>(a, b, I(b, c, d), x[8] + 0x6fa87e4fu);
    Step<10>(d, a, I(a, b, c), x[15] + 0xfe2ce6e0u);
    Step<15>(c, d, I(d, a, b), x[6] + 0xa3014314u);
    Step<21>(b, c, I(c, d, a), x[13] + 0x4e0811a1u);
    Step<6>(a, b, I(b, c, d), x[4] + 0xf7537e82u);
    Step<10>(d, a, I(a, b, c), x[11] + 0xbd3af235u);
    Step<15>(c, d, I(d, a, b), x[2] + 0x2ad7d2bbu);
    Step<21>(b, c, I(c, d, a), x[9] + 0xeb86d391u);

    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void Md5::Update(const void* bytes, std::size_t count) {
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    std::size_t used = static_cast<std::size_t>(m_bytes & 63);
    m_bytes += count;
    std::uint32_t words[16];
    if (used != 0) {
        const std::size_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(m_pending + used, in, take);
        used += take;
        in += take;
        count -= take;
        if (used < 64) return;
        LoadBlock(m_pending, words);
        Block(words);
    }
    for (; count >= 64; in += 64, count -= 64) {
        LoadBlock(in, words);
        Block(words);
    }
    if (count != 0) std::memcpy(m_pending, in, count);
}

void Md5::UpdateUtf16Le(const zwchar* units, std::size_t count) {
    std::uint32_t words[16];
    while (count != 0) {
        if ((m_bytes & 63) == 0 && count >= 32) {
            for (; count >= 32; units += 32, count -= 32) {
                LoadUnitBlock(units, words);
                Block(words);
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
    const std::uint64_t bits = m_bytes * 8;
    std::size_t used = static_cast<std::size_t>(m_bytes & 63);
    m_pending[used++] = 0x80;
    std::uint32_t words[16];
    if (used > 56) {
        std::memset(m_pending + used, 0, 64 - used);
        LoadBlock(m_pending, words);
        Block(words);
        used = 0;
    }
    std::memset(m_pending + used, 0, 64 - used);
    LoadBlock(m_pending, words);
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
