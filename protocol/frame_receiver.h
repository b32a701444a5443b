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

// FrameStream: the receive side read in large pieces. Each Fill is one read
// of as much as the source gives into the buffer's free room; Next then hands
// on the frames in the buffer one by one where they lie, each V110 payload
// de-scrambled in place, without copying them. Only the beginning of a frame
// that a read cut off moves, to the front of the buffer, and only when the
// room behind it could no longer take the largest frame.
//
// The same frames as FrameReceiver, with the same checks: an unknown marker,
// or a payload (with a V110 trailer) longer than kReceiveBufferSize, is a
// protocol error once the bytes that show it are there (a header that shows
// a length too long still counts as completed, as it does there).
//
// Thread safety: none; owned by one daemon thread.
class FrameStream {
  public:
    enum class Result {
        kFrame,          // a frame: see Command/Payload/Length
        kNeedBytes,      // no whole frame is buffered: Fill
        kProtocolError,  // unknown marker or oversized length
    };

    // The largest frame: a V110 header and a whole receive buffer.
    static const std::size_t kLargestFrame = frames::kV110HeaderSize + frames::kReceiveBufferSize;

    // buffer: capacity bytes, owned by the caller; reads are of about
    // capacity - kLargestFrame bytes or more.
    // REQUIRES: capacity > kLargestFrame.
    FrameStream(unsigned char* buffer, std::size_t capacity);

    // One Read of source into the free room (at most INT_MAX bytes): its
    // result, a count, 0 (peer closed) or -1 (source.Error()).
    // REQUIRES: no Next yet, or the last Next returned kNeedBytes (the
    // buffered bytes are less than a frame, so there is room).
    int Fill(ByteSource& source);
    // Whether the last Fill took as many bytes as it had room for: the
    // source may hold more. A shorter read took all there was.
    bool Filled() const { return m_filled; }
    // The next frame of the buffered bytes, if they hold a whole one.
    Result Next();

    // After kFrame: the frame's command, payload length (without a V110
    // trailer) and de-scrambled payload (inside the buffer), valid until
    // the next Fill.
    std::uint16_t Command() const { return m_frame.command; }
    std::uint32_t Length() const { return m_frame.length; }
    unsigned char* Payload() const { return m_payload; }
    // True when this Next completed the header of the frame at the front for
    // the first time (one debug line per header), whatever the result; the
    // command is then Command().
    bool HeaderCompleted() const { return m_headerCompleted; }
    // Bytes read and not yet handed on as frames.
    std::size_t Buffered() const { return m_end - m_begin; }

  private:
    unsigned char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_begin = 0;  // the front frame's first byte
    std::size_t m_end = 0;    // behind the last byte read
    frames::Header m_frame;
    unsigned char* m_payload = nullptr;
    bool m_headerSeen = false;  // the front frame's header was completed before
    bool m_headerCompleted = false;
    bool m_filled = false;
};

}  // namespace zf

#endif  // ZEFFRAM_PROTOCOL_FRAME_RECEIVER_H_
