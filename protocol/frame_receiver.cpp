#include "protocol/frame_receiver.h"

#include "platform/platform.h"

namespace zf {

FrameReceiver::FrameReceiver(unsigned char* buffer) : m_buffer(buffer), m_header() {}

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
        if (toRead > frames::kReceiveBufferSize) return Result::kProtocolError;
        m_payloadLength = static_cast<std::uint32_t>(toRead);
        m_received = 0;
        m_inHeader = false;
    }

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

}  // namespace zf
