// FrameAccounting: holds what a run of connections delivered against the
// frames that were accepted into the send queue, in queue order. Each
// accepted frame must arrive whole exactly once, in order, with one
// exception: a frame that a closing connection cut short. Its beginning ends
// that connection's stream and its rest never arrives, so that the next
// connection starts at a frame boundary.
#ifndef ZEFFRAM_TESTS_STRESS_FRAME_ACCOUNTING_H_
#define ZEFFRAM_TESTS_STRESS_FRAME_ACCOUNTING_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/bytes.h"
#include "support/client_frames.h"

namespace zf {
namespace test {

struct ExpectedFrame {
    bool v110;
    std::uint16_t command;
    Bytes payload;
};

class FrameAccounting {
  public:
    explicit FrameAccounting(std::vector<ExpectedFrame> accepted)
        : m_accepted(std::move(accepted)) {}

    // One connection's whole stream, connections in the order they were open.
    void Connection(const Bytes& stream) {
        ClientFrameReader reader;
        reader.Feed(stream.data(), stream.size());
        ClientFrame f;
        while (reader.Next(f)) {
            ASSERT_LT(m_next, m_accepted.size()) << "a frame more than was accepted";
            const ExpectedFrame& e = m_accepted[m_next];
            ASSERT_EQ(f.v110, e.v110) << "frame " << m_next;
            ASSERT_EQ(f.command, e.command) << "frame " << m_next;
            ASSERT_TRUE(f.payload == e.payload) << "frame " << m_next << " whole, in order";
            ++m_next;
            ++m_whole;
        }
        ASSERT_FALSE(reader.Malformed());
        const std::size_t cut = reader.Pending();
        if (cut == 0) return;
        // The beginning of the next frame: its marker and, as far as it got,
        // its command.
        ASSERT_LT(m_next, m_accepted.size()) << "a cut frame more than was accepted";
        const ExpectedFrame& e = m_accepted[m_next];
        const Bytes head = {0x01, static_cast<unsigned char>(e.v110 ? 0x10 : 0x00),
                            static_cast<unsigned char>(e.command),
                            static_cast<unsigned char>(e.command >> 8)};
        const Bytes tail(stream.end() - static_cast<std::ptrdiff_t>(cut), stream.end());
        for (std::size_t i = 0; i < cut && i < head.size(); ++i) {
            ASSERT_EQ(tail[i], head[i]) << "cut frame " << m_next << ", byte " << i;
        }
        ASSERT_LT(cut, (e.v110 ? 16 : 8) + e.payload.size()) << "a cut frame is incomplete";
        ++m_next;
        ++m_cut;
    }

    // Every accepted frame has been accounted for.
    void ExpectAllAccountedFor() const { EXPECT_EQ(m_next, m_accepted.size()); }
    std::size_t Whole() const { return m_whole; }
    std::size_t Cut() const { return m_cut; }

  private:
    std::vector<ExpectedFrame> m_accepted;
    std::size_t m_next = 0;
    std::size_t m_whole = 0;
    std::size_t m_cut = 0;
};

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_STRESS_FRAME_ACCOUNTING_H_
