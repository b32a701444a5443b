#include "support/client_frames.h"

namespace zf {
namespace test {

namespace {

std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void ClientFrameReader::Feed(const unsigned char* bytes, std::size_t n) {
    // Drop what has been handed out; what stays is at most one frame.
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
    m_bytes.insert(m_bytes.end(), bytes, bytes + n);
}

bool ClientFrameReader::Next(ClientFrame& frame) {
    if (m_malformed || Pending() < 2) return false;
    const unsigned char* p = m_bytes.data() + m_start;
    const std::size_t have = Pending();
    if (p[0] != 0x01 || (p[1] != 0x00 && p[1] != 0x10)) {
        m_malformed = true;
        return false;
    }
    const bool v110 = p[1] == 0x10;
    const std::size_t header = v110 ? 12 : 8;
    if (have < header) return false;
    const std::uint32_t length = Le32(p + (v110 ? 8 : 4));
    const std::size_t total = header + length + (v110 ? 4 : 0);
    if (have < total) return false;

    frame.v110 = v110;
    frame.command = static_cast<std::uint16_t>(p[2] | p[3] << 8);
    frame.sequence = v110 ? Le32(p + 4) : 0;
    frame.payload.assign(p + header, p + header + length);
    if (v110) {
        for (unsigned char& b : frame.payload) b = static_cast<unsigned char>(b ^ p[4]);
        frame.checked.assign(p, p + header + length);
        frame.trailer = Le32(p + header + length);
    } else {
        frame.checked.clear();
        frame.trailer = 0;
    }
    m_start += total;
    return true;
}

std::uint32_t Fnv1a(const unsigned char* bytes, std::size_t n, std::uint32_t hash) {
    for (std::size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

}  // namespace test
}  // namespace zf
