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
            m_marker = frames::GetU16(marker);
            if (m_marker != frames::kServerMarkerV100 && m_marker != frames::kServerMarkerV110) {
                return Result::kProtocolError;
            }
        }
        const std::uint32_t headerSize = static_cast<std::uint32_t>(
            m_marker == frames::kServerMarkerV110 ? frames::kV110HeaderSize
                                                  : frames::kV100HeaderSize);
        int got = source.Read(m_header + m_received, static_cast<int>(headerSize - m_received));
        if (got < 0) return Fail(source.Error());
        if (got == 0) return Result::kPeerClosed;
        m_received += static_cast<std::uint32_t>(got);
        if (m_received < headerSize) return Result::kPending;

        m_command = frames::GetU16(m_header + frames::kCommandOffset);
        std::uint64_t toRead;
        if (m_marker == frames::kServerMarkerV110) {
            toRead = std::uint64_t{frames::GetU32(m_header + frames::kV110LengthOffset)} +
                     frames::kTrailerSize;
        } else {
            toRead = frames::GetU32(m_header + frames::kV100LengthOffset);
        }
        m_headerCompleted = true;
        if (toRead > frames::kReceiveBufferSize) return Result::kProtocolError;
        m_payloadLength = static_cast<std::uint32_t>(toRead);
        m_received = 0;
        m_inHeader = false;
    }

    if (m_received < m_payloadLength) {
        int got = source.Read(m_buffer + m_received, static_cast<int>(m_payloadLength - m_received));
        if (got < 0) return Fail(source.Error());
        if (got == 0) return Result::kPeerClosed;
        m_received += static_cast<std::uint32_t>(got);
        if (m_received < m_payloadLength) return Result::kPending;
    }

    m_frameLength = m_payloadLength;
    if (m_marker == frames::kServerMarkerV110) {
        m_frameLength -= static_cast<std::uint32_t>(frames::kTrailerSize);
        frames::Scramble(m_buffer, m_frameLength, m_header[frames::kV110SequenceOffset]);
    }
    m_inHeader = true;
    m_received = 0;
    return Result::kFrame;
}

}  // namespace zf
