/*
 * Cuts the server's byte stream into frames in two ways that share the same header parsing and
 * size limit. FrameReceiver keeps its progress in m_received between Steps, first counting header
 * bytes and then payload bytes, and reads no further than the frame at hand. FrameStream lets Fill
 * gather what the source gives and Next cut frames out of the window from m_begin to m_end, so its
 * caller repeats Next until it asks for bytes and only then calls Fill again.
 */
#include "protocol/frame_receiver.h"

#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace zf {

FrameReceiver::FrameReceiver(unsigned char* buffer) : m_buffer(buffer), m_header() {}

// A failed read has not changed m_received, so after a tolerated error the next Step repeats the
// same read.
FrameReceiver::Result FrameReceiver::Fail(int error) {
    if (plat::Tolerated(error)) return Result::kPending;
    m_error = error;
    return Result::kReadFailed;
}

FrameReceiver::Result FrameReceiver::Step(ByteSource& source) {
    m_headerCompleted = false;
    if (m_inHeader) {
        if (m_received < 2) {
            unsigned char marker[2];
            int got;
            if (m_received == 0) {
                // Peeked bytes stay in the source: the header read below starts at offset 0 and
                // fetches the marker again.
                got = source.Peek(marker, 2);
                if (got < 0) return Fail(source.Error());
                if (got == 0) return Result::kPeerClosed;
                if (got < 2) {
                    // A lone first byte is taken, not peeked again: behind it
                    // there may be only the peer's close, which a pass that
                    // consumes nothing would never see.
                    got = source.Read(m_header, 1);
                    if (got < 0) return Fail(source.Error());
                    if (got == 0) return Result::kPeerClosed;
                    m_received = 1;
                    return Result::kPending;
                }
            } else {
                got = source.Read(m_header + 1, 1);
                if (got < 0) return Fail(source.Error());
                if (got == 0) return Result::kPeerClosed;
                marker[0] = m_header[0];
                marker[1] = m_header[1];
                m_received = 2;
            }
            m_headerSize =
                static_cast<std::uint32_t>(frames::HeaderSize(frames::Sender::kServer, marker));
            if (m_headerSize == 0) return Result::kProtocolError;
        }
        int got = source.Read(m_header + m_received, static_cast<int>(m_headerSize - m_received));
        if (got < 0) return Fail(source.Error());
        if (got == 0) return Result::kPeerClosed;
        m_received += static_cast<std::uint32_t>(got);
        if (m_received < m_headerSize) return Result::kPending;

        m_frame = frames::ReadHeader(frames::Sender::kServer, m_header);
        const std::uint64_t toRead = m_frame.BodySize();
        m_headerCompleted = true;
        // Compared before the cast to 32 bits: a body of 2^32 + 8 bytes would be cut to 8 and
        // pass.
        if (toRead > frames::kReceiveBufferSize) return Result::kProtocolError;
        m_payloadLength = static_cast<std::uint32_t>(toRead);
        m_received = 0;
        m_inHeader = false;
    }

    // An empty payload skips the read, since asking for 0 bytes would return 0 and look like the
    // peer's close.
    if (m_received < m_payloadLength) {
        int got =
            source.Read(m_buffer + m_received, static_cast<int>(m_payloadLength - m_received));
        if (got < 0) return Fail(source.Error());
        if (got == 0) return Result::kPeerClosed;
        m_received += static_cast<std::uint32_t>(got);
        if (m_received < m_payloadLength) return Result::kPending;
    }

    m_frameLength = m_frame.length;
    if (m_frame.v110) {
        frames::Scramble(m_buffer, m_frameLength, static_cast<unsigned char>(m_frame.sequence));
    }
    m_inHeader = true;
    m_received = 0;
    return Result::kFrame;
}

FrameStream::FrameStream(unsigned char* buffer, std::size_t capacity)
    : m_buffer(buffer), m_capacity(capacity), m_frame() {}

int FrameStream::Fill(ByteSource& source) {
    // An empty window restarts at the front without a move. Otherwise, if kLargestFrame were 100,
    // the capacity 300 and the window 180 to 250, the 50 bytes of room behind it would be too few,
    // so its 70 bytes move down and leave 230.
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    } else if (m_capacity - m_end < kLargestFrame) {
        // Less than a frame: the cut-off frame that the front holds.
        std::memmove(m_buffer, m_buffer + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    const std::size_t room = m_capacity - m_end;
    const int got =
        source.Read(m_buffer + m_end, room > INT_MAX ? INT_MAX : static_cast<int>(room));
    if (got > 0) m_end += static_cast<std::size_t>(got);
    m_filled = got > 0 && static_cast<std::size_t>(got) == room;
    return got;
}

FrameStream::Result FrameStream::Next() {
    m_headerCompleted = false;
    const std::size_t have = m_end - m_begin;
    unsigned char* const front = m_buffer + m_begin;
    if (have < 2) return Result::kNeedBytes;
    const std::size_t headerSize = frames::HeaderSize(frames::Sender::kServer, front);
    if (headerSize == 0) return Result::kProtocolError;
    if (have < headerSize) return Result::kNeedBytes;
    m_frame = frames::ReadHeader(frames::Sender::kServer, front);
    m_headerCompleted = !m_headerSeen;
    m_headerSeen = true;
    const std::uint64_t body = m_frame.BodySize();
    if (body > frames::kReceiveBufferSize) return Result::kProtocolError;
    // have is at least headerSize here, so the subtraction cannot wrap. Returning before the
    // payload is de-scrambled leaves the buffered bytes and m_begin untouched, and the next call
    // parses the same header again.
    if (have - headerSize < body) return Result::kNeedBytes;
    m_payload = front + headerSize;
    if (m_frame.v110) {
        frames::Scramble(m_payload, m_frame.length, static_cast<unsigned char>(m_frame.sequence));
    }
    m_begin += headerSize + static_cast<std::size_t>(body);
    m_headerSeen = false;
    return Result::kFrame;
}

}  // namespace zf
