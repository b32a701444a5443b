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
// extended to 32 bits.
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
