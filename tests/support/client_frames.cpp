/*
 * Buffers stream bytes in Feed and parses them in Next, which moves m_start past a frame only once
 * all of it is there. Callers feed a piece, then call Next until it returns false. An unknown
 * marker also ends that loop, so Malformed tells the two cases apart.
 */
#include "support/client_frames.h"

#include "protocol/frames.h"

namespace zf {
namespace test {

void ClientFrameReader::Feed(const unsigned char* bytes, std::size_t n) {
    // Drop what has been handed out; what stays is at most one frame.
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
    m_bytes.insert(m_bytes.end(), bytes, bytes + n);
}

bool ClientFrameReader::Next(ClientFrame& frame) {
    // HeaderSize picks the layout from the marker, so both its bytes must be there first.
    if (m_malformed || Pending() < 2) return false;
    const unsigned char* p = m_bytes.data() + m_start;
    const std::size_t have = Pending();
    const std::size_t headerSize = frames::HeaderSize(frames::Sender::kClient, p);
    if (headerSize == 0) {
        m_malformed = true;
        return false;
    }
    if (have < headerSize) return false;
    const frames::Header header = frames::ReadHeader(frames::Sender::kClient, p);
    const std::uint64_t total = headerSize + header.BodySize();
    if (have < total) return false;

    frame.v110 = header.v110;
    frame.command = header.command;
    frame.sequence = header.sequence;
    const unsigned char* payload = p + headerSize;
    frame.payload.assign(payload, payload + header.length);
    if (header.v110) {
        frames::Scramble(frame.payload.data(), frame.payload.size(),
                         static_cast<unsigned char>(header.sequence));
        // Copied from the stream, not from frame.payload, because the trailer covers the bytes
        // while still scrambled.
        frame.checked.assign(p, payload + header.length);
        frame.trailer = frames::GetU32(payload + header.length);
    } else {
        frame.checked.clear();
        frame.trailer = 0;
    }
    // A V100 frame with 3 payload bytes advances this by 8 + 3 = 11.
    m_start += static_cast<std::size_t>(total);
    return true;
}

std::uint32_t Fnv1a(const unsigned char* bytes, std::size_t n, std::uint32_t hash) {
    // Passing one call's result into the next gives the checksum of the joined bytes; n of 0
    // returns hash unchanged.
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

}  // namespace test
}  // namespace zf
