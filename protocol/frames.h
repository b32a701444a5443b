// The two frame layouts of the lobby protocol, written once for the whole
// library (and the tools). Every multi-byte field is little-endian except the
// frame marker, which the client writes most significant byte first and the
// server least significant byte first.
//
//   V100: marker(2) command(2) length(4) payload(length)
//   V110: marker(2) command(2) sequence(4) length(4) payload(length, XOR the
//         low byte of sequence) trailer(4) = Crc over header + scrambled payload
#ifndef ZEFFRAM_PROTOCOL_FRAMES_H_
#define ZEFFRAM_PROTOCOL_FRAMES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

// CRC-16/CCITT, polynomial 0x1021, most significant bit first: entry i is the
// remainder of i * x^16. Listed once: kCrcTable and the public copy
// CNetConnection::crc_ta (connection/submit.cpp) are this list.
#define ZF_CRC_TABLE_ENTRIES                                                                    \
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7, 0x8108, 0x9129, 0xA14A,     \
        0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF, 0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, \
        0x72F7, 0x62D6, 0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE, 0x2462, \
        0x3443, 0x0420, 0x1401, 0x64E6, 0x74C7, 0x44A4, 0x5485, 0xA56A, 0xB54B, 0x8528, 0x9509, \
        0xE5EE, 0xF5CF, 0xC5AC, 0xD58D, 0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, \
        0x46B4, 0xB75B, 0xA77A, 0x9719, 0x8738, 0xF7DF, 0xE7FE, 0xD79D, 0xC7BC, 0x48C4, 0x58E5, \
        0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823, 0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, \
        0x9969, 0xA90A, 0xB92B, 0x5AF5, 0x4AD4, 0x7AB7, 0x6A96, 0x1A71, 0x0A50, 0x3A33, 0x2A12, \
        0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A, 0x6CA6, 0x7C87, 0x4CE4, \
        0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41, 0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD, 0xAD2A, 0xBD0B, \
        0x8D68, 0x9D49, 0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70, 0xFF9F, \
        0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78, 0x9188, 0x81A9, 0xB1CA, 0xA1EB, \
        0xD10C, 0xC12D, 0xF14E, 0xE16F, 0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, \
        0x6067, 0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E, 0x02B1, 0x1290, \
        0x22F3, 0x32D2, 0x4235, 0x5214, 0x6277, 0x7256, 0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, \
        0xE54F, 0xD52C, 0xC50D, 0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405, \
        0xA7DB, 0xB7FA, 0x8799, 0x97B8, 0xE75F, 0xF77E, 0xC71D, 0xD73C, 0x26D3, 0x36F2, 0x0691, \
        0x16B0, 0x6657, 0x7676, 0x4615, 0x5634, 0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, \
        0xB98A, 0xA9AB, 0x5844, 0x4865, 0x7806, 0x6827, 0x18C0, 0x08E1, 0x3882, 0x28A3, 0xCB7D, \
        0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A, 0x4A75, 0x5A54, 0x6A37, 0x7A16, \
        0x0AF1, 0x1AD0, 0x2AB3, 0x3A92, 0xFD2E, 0xED0F, 0xDD6C, 0xCD4D, 0xBDAA, 0xAD8B, 0x9DE8, \
        0x8DC9, 0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1, 0xEF1F, 0xFF3E, \
        0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8, 0x6E17, 0x7E36, 0x4E55, 0x5E74, 0x2E93, \
        0x3EB2, 0x0ED1, 0x1EF0

namespace zf {
namespace frames {

const std::uint16_t kVersionV100 = 0x0100;
const std::uint16_t kVersionV110 = 0x0110;

// The first two bytes of a frame read as a little-endian u16.
const std::uint16_t kClientMarkerV100 = 0x0001;  // bytes 01 00
const std::uint16_t kClientMarkerV110 = 0x1001;  // bytes 01 10
const std::uint16_t kServerMarkerV100 = 0x0100;  // bytes 00 01
const std::uint16_t kServerMarkerV110 = 0x0110;  // bytes 10 01

const std::size_t kV100HeaderSize = 8;
const std::size_t kV110HeaderSize = 12;
const std::size_t kTrailerSize = 4;
// A V110 frame is built whole in a staging area of this size.
const std::size_t kV110MaxFrame = 65540;
const std::size_t kV110MaxPayload = kV110MaxFrame - kV110HeaderSize - kTrailerSize;  // 65,524
// Receive side: payload (plus a V110 trailer) must fit the receive buffer.
const std::size_t kReceiveBufferSize = 65536;
// Send side: one chunk taken from the queue per pass.
const std::size_t kSendChunkSize = 65536;
// A connection's send queue holds this many bytes: the largest V100 frame.
const unsigned int kSendQueueSize = 0x100000;

// Offsets inside the headers.
const std::size_t kCommandOffset = 2;
const std::size_t kV100LengthOffset = 4;
const std::size_t kV110SequenceOffset = 4;
const std::size_t kV110LengthOffset = 8;

inline void PutU16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline std::uint16_t GetU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Which side writes a stream: the frame markers (and the limits) differ.
enum class Sender : unsigned char { kClient, kServer };

// The marker of the sender's V100 or V110 frames.
inline std::uint16_t Marker(Sender sender, bool v110) {
    if (sender == Sender::kClient) return v110 ? kClientMarkerV110 : kClientMarkerV100;
    return v110 ? kServerMarkerV110 : kServerMarkerV100;
}

// What a frame header says.
struct Header {
    bool v110 = false;
    std::uint16_t command = 0;
    std::uint32_t sequence = 0;  // V110 only; its low byte is the scramble byte
    std::uint32_t length = 0;    // payload bytes

    // The bytes behind the header: the payload and, for V110, the trailer.
    std::uint64_t BodySize() const { return std::uint64_t{length} + (v110 ? kTrailerSize : 0); }
};

// The size of the header that the two bytes at p begin in a stream the
// sender writes: kV100HeaderSize or kV110HeaderSize, or 0 when they are no
// frame marker of that sender.
inline std::size_t HeaderSize(Sender sender, const unsigned char* p) {
    const std::uint16_t marker = GetU16(p);
    if (marker == Marker(sender, false)) return kV100HeaderSize;
    if (marker == Marker(sender, true)) return kV110HeaderSize;
    return 0;
}

// Reads the complete header at p.
// REQUIRES: HeaderSize(sender, p) != 0, and p holds that many bytes.
inline Header ReadHeader(Sender sender, const unsigned char* p) {
    Header header;
    header.v110 = GetU16(p) == Marker(sender, true);
    header.command = GetU16(p + kCommandOffset);
    if (header.v110) {
        header.sequence = GetU32(p + kV110SequenceOffset);
        header.length = GetU32(p + kV110LengthOffset);
    } else {
        header.length = GetU32(p + kV100LengthOffset);
    }
    return header;
}

// Writes a V100 header with the given marker (client or server).
inline void PutV100Header(unsigned char* h, std::uint16_t marker, std::uint16_t command,
                          std::uint32_t length) {
    PutU16(h, marker);
    PutU16(h + kCommandOffset, command);
    PutU32(h + kV100LengthOffset, length);
}
inline void PutV110Header(unsigned char* h, std::uint16_t marker, std::uint16_t command,
                          std::uint32_t sequence, std::uint32_t length) {
    PutU16(h, marker);
    PutU16(h + kCommandOffset, command);
    PutU32(h + kV110SequenceOffset, sequence);
    PutU32(h + kV110LengthOffset, length);
}

// XORs n bytes with the scramble byte (the low byte of the sequence number).
// Applying it twice restores the bytes.
inline void Scramble(unsigned char* bytes, std::size_t n, unsigned char key) {
    if (key == 0) return;
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] ^ key);
}

// The 256-entry CRC-16/CCITT table (polynomial 0x1021, MSB first), zero-
// extended to 32 bits: ZF_CRC_TABLE_ENTRIES.
extern const unsigned int kCrcTable[256];

// The V110 trailer over n bytes: a CRC-16/XMODEM whose running value is never
// cut to 16 bits. 0 for n == 0.
unsigned int Crc(const unsigned char* bytes, std::size_t n);

// Completes a V110 frame around the n payload bytes that already stand at
// frame + kV110HeaderSize: writes the header in front of them, scrambles them
// in place and writes the trailer behind them.
// REQUIRES: n <= kV110MaxPayload; frame has room for kV110HeaderSize + n +
// kTrailerSize bytes.
void SealV110(unsigned char* frame, std::uint16_t marker, std::uint16_t command,
              std::uint32_t sequence, std::size_t n);

}  // namespace frames
}  // namespace zf

#endif  // ZEFFRAM_PROTOCOL_FRAMES_H_
