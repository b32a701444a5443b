// ClientFrameReader: the server's view of a client's byte stream. Takes the
// stream in pieces of any size and hands out whole frames: V100 (01 00,
// command, length, payload) and V110 (01 10, command, sequence, length,
// scrambled payload, trailer), the payload de-scrambled. Any other frame
// marker makes the stream malformed for good. The layouts are the library's
// own (protocol/frames.h, header-only).
//
// Thread safety: none; one reader per stream.
#ifndef ZEFFRAM_TESTS_SUPPORT_CLIENT_FRAMES_H_
#define ZEFFRAM_TESTS_SUPPORT_CLIENT_FRAMES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zf {
namespace test {

struct ClientFrame {
    bool v110 = false;
    std::uint16_t command = 0;
    std::uint32_t sequence = 0;          // V110 only
    std::vector<unsigned char> payload;  // de-scrambled
    std::vector<unsigned char> checked;  // V110: header and scrambled payload
    std::uint32_t trailer = 0;           // V110: the trailer as sent
};

class ClientFrameReader {
  public:
    void Feed(const unsigned char* bytes, std::size_t n);
    // Takes the next whole frame; false when none is complete yet.
    bool Next(ClientFrame& frame);
    bool Malformed() const { return m_malformed; }
    // Bytes fed and not yet handed out as frames.
    std::size_t Pending() const { return m_bytes.size() - m_start; }

  private:
    std::vector<unsigned char> m_bytes;
    std::size_t m_start = 0;
    bool m_malformed = false;
};

// FNV-1a over bytes, continuing from `hash`: order-sensitive checksums.
std::uint32_t Fnv1a(const unsigned char* bytes, std::size_t n, std::uint32_t hash = 2166136261u);

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_CLIENT_FRAMES_H_
