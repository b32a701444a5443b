/*
 * Computes the V110 checksum and seals frames in place; the checksum runs last because it covers
 * the scrambled bytes.
 */
#include "protocol/frames.h"

namespace zf {
namespace frames {

const unsigned int kCrcTable[256] = {ZF_CRC_TABLE_ENTRIES};

unsigned int Crc(const unsigned char* bytes, std::size_t n) {
    unsigned int acc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Bits above 15 stay in acc but never pick an entry: bytes 01 00 give 0x1021, then 0x1231
        // ^ 0x102100 = 0x103331.
        acc = kCrcTable[((acc >> 8) & 0xFFu) ^ bytes[i]] ^ (acc << 8);
    }
    return acc;
}

void SealV110(unsigned char* frame, std::uint16_t marker, std::uint16_t command,
              std::uint32_t sequence, std::size_t n) {
    PutV110Header(frame, marker, command, sequence, static_cast<std::uint32_t>(n));
    unsigned char* body = frame + kV110HeaderSize;
    Scramble(body, n, static_cast<unsigned char>(sequence));
    PutU32(body + n, Crc(frame, kV110HeaderSize + n));
}

}  // namespace frames
}  // namespace zf
