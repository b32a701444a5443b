// FrameReceiver: the receive side of a connection as a two-phase state
// machine (header, then payload) that completes at most one frame per Step.
// It does no I/O of its own: it pulls bytes from a ByteSource, so the daemon
// thread drives it from the socket and tests and fuzzers drive it from memory.
//
// Per Step, in header phase with nothing read yet it peeks the 2-byte frame
// marker (deciding only on 2 bytes), then reads the rest of the header with
// one read; a complete header moves on to the payload in the same Step. When
// only one byte is there, that byte is read and the next Step completes the
// marker, so every Step with bytes available consumes some. A source that
// reports "would block" leaves the state as it was.
//
// Hostile input: an unknown marker, or a payload (with a V110 trailer) longer
// than the receive buffer, or a length that wraps, ends the stream as a
// protocol error before any payload byte is read; nothing is ever written
// past the buffer.
//
// Thread safety: none; owned by one daemon thread.
#ifndef ZEFFRAM_PROTOCOL_FRAME_RECEIVER_H_
#define ZEFFRAM_PROTOCOL_FRAME_RECEIVER_H_

#include <cstddef>
#include <cstdint>

#include "protocol/frames.h"

namespace zf {

// Where the receiver gets bytes. Results follow recv: a count, 0 when the
// peer closed, -1 on failure with Error() telling the Winsock code.
class ByteSource {
  public:
    virtual int Peek(unsigned char* buffer, int n) = 0;
    virtual int Read(unsigned char* buffer, int n) = 0;
    virtual int Error() = 0;

  protected:
    ~ByteSource() = default;
};

class FrameReceiver {
  public:
    enum class Result {
        kPending,        // nothing complete yet (also after a tolerated error)
        kFrame,          // a frame is complete: see Command/Payload/Length
        kPeerClosed,     // a read returned 0 bytes
        kReadFailed,     // a read failed with another code: ErrorCode()
        kProtocolError,  // unknown marker or oversized / wrapping length
    };

    // buffer: kReceiveBufferSize bytes, owned by the caller.
    explicit FrameReceiver(unsigned char* buffer);

    Result Step(ByteSource& source);

    // After kFrame: the frame's command, payload length (without a V110
    // trailer) and de-scrambled payload, valid until the next Step. After a
    // Step whose HeaderCompleted() is true: the header's command.
    std::uint16_t Command() const { return m_frame.command; }
    std::uint32_t Length() const { return m_frameLength; }
    unsigned char* Payload() const { return m_buffer; }
    // After kReadFailed: the Winsock code.
    int ErrorCode() const { return m_error; }
    // True when this Step completed a header (the daemon's receive debug
    // line is written then), whatever the result.
    bool HeaderCompleted() const { return m_headerCompleted; }
    // True in header phase: the buffer then holds nothing the receiver needs.
    bool BetweenFrames() const { return m_inHeader; }

  private:
    Result Fail(int error);

    unsigned char* m_buffer;
    unsigned char m_header[frames::kV110HeaderSize];
    std::uint32_t m_headerSize = 0;  // known once the marker is
    frames::Header m_frame;          // the current frame's, once its header is complete
    bool m_inHeader = true;
    bool m_headerCompleted = false;
    std::uint32_t m_received = 0;
    std::uint32_t m_payloadLength = 0;  // bytes to read, with a V110 trailer
    std::uint32_t m_frameLength = 0;    // bytes handed on
    int m_error = 0;
};

}  // namespace zf

#endif  // ZEFFRAM_PROTOCOL_FRAME_RECEIVER_H_
