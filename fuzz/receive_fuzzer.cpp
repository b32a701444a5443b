// The daemon thread's receive path (FrameReceiver) over arbitrary server byte
// streams. Input: one control byte, then the stream. The stream is offered
// four ways, as a non-blocking socket would deliver it: all at once, byte by
// byte, in two pieces split where the control byte says, and in small chunks
// whose size the control byte picks. Between pieces the source reports "would
// block"; after the last one, "peer closed".
//
// Invariants: no Step reads past the receive buffer or asks for header bytes
// beyond a header; a Step with bytes available either consumes some or ends
// the stream (no loop without progress); every dispatched frame is at most
// the receive buffer long and is exactly the stream's next frame, back to back
// with the one before; and all four deliveries give the same frames and the
// same end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "platform/platform.h"
#include "protocol/frame_receiver.h"
#include "protocol/frames.h"

namespace {

namespace frames = zf::frames;
using Result = zf::FrameReceiver::Result;

// The stream as a non-blocking socket: bytes become readable piece by piece;
// reads into the receiver's header storage are checked against its bounds.
class PiecewiseSource final : public zf::ByteSource {
  public:
    PiecewiseSource(const unsigned char* stream, std::size_t size, const unsigned char* buffer,
                    const zf::FrameReceiver* receiver)
        : m_stream(stream), m_size(size), m_buffer(buffer), m_receiver(receiver) {}

    std::size_t Available() const { return m_delivered - m_consumed; }
    std::size_t Consumed() const { return m_consumed; }
    bool AllDelivered() const { return m_delivered == m_size; }
    void Deliver(std::size_t n) { m_delivered += std::min(n, m_size - m_delivered); }

    int Peek(unsigned char* out, int n) override {
        FUZZ_CHECK(n == 2);
        return Give(out, n, false);
    }
    int Read(unsigned char* out, int n) override {
        FUZZ_CHECK(n > 0);
        CheckTarget(out, n);
        return Give(out, n, true);
    }
    int Error() override { return zf::plat::kWsaWouldBlock; }

  private:
    // A read lands either inside the receive buffer or in the receiver's own
    // header storage, never past either.
    void CheckTarget(const unsigned char* out, int n) {
        const std::size_t count = static_cast<std::size_t>(n);
        if (out >= m_buffer && out < m_buffer + frames::kReceiveBufferSize) {
            FUZZ_CHECK(count <=
                       frames::kReceiveBufferSize - static_cast<std::size_t>(out - m_buffer));
            return;
        }
        FUZZ_CHECK(count <= frames::kV110HeaderSize);
        const unsigned char* self = reinterpret_cast<const unsigned char*>(m_receiver);
        FUZZ_CHECK(out >= self && out + count <= self + sizeof *m_receiver);
    }
    int Give(unsigned char* out, int n, bool consume) {
        const std::size_t available = Available();
        if (available == 0) return AllDelivered() ? 0 : -1;
        const std::size_t k = std::min(available, static_cast<std::size_t>(n));
        std::memcpy(out, m_stream + m_consumed, k);
        if (consume) m_consumed += k;
        return static_cast<int>(k);
    }

    const unsigned char* m_stream;
    std::size_t m_size;
    std::size_t m_delivered = 0;
    std::size_t m_consumed = 0;
    const unsigned char* m_buffer;
    const zf::FrameReceiver* m_receiver;
};

struct Frame {
    std::uint16_t command;
    std::uint32_t length;
    std::uint32_t checksum;
    bool operator==(const Frame& o) const {
        return command == o.command && length == o.length && checksum == o.checksum;
    }
};

struct Outcome {
    std::vector<Frame> frames;
    Result end;
};

std::uint32_t Checksum(const unsigned char* p, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// A frame ending at `end` of the stream, starting at `start`: its header must
// say so, and the payload handed on must be the stream's (de-scrambled).
void CheckFrameAgainstStream(const unsigned char* s, std::size_t start, std::size_t end,
                             const zf::FrameReceiver& r) {
    FUZZ_CHECK(r.Length() <= frames::kReceiveBufferSize);
    FUZZ_CHECK(end - start >= frames::kV100HeaderSize);
    const std::uint16_t marker = frames::GetU16(s + start);
    FUZZ_CHECK(frames::GetU16(s + start + frames::kCommandOffset) == r.Command());
    if (marker == frames::kServerMarkerV100) {
        FUZZ_CHECK(end - start == frames::kV100HeaderSize + r.Length());
        FUZZ_CHECK(frames::GetU32(s + start + frames::kV100LengthOffset) == r.Length());
        FUZZ_CHECK(r.Length() == 0 ||
                   std::memcmp(r.Payload(), s + start + frames::kV100HeaderSize, r.Length()) == 0);
        return;
    }
    FUZZ_CHECK(marker == frames::kServerMarkerV110);
    FUZZ_CHECK(r.Length() <= frames::kReceiveBufferSize - frames::kTrailerSize);
    FUZZ_CHECK(end - start == frames::kV110HeaderSize + r.Length() + frames::kTrailerSize);
    FUZZ_CHECK(frames::GetU32(s + start + frames::kV110LengthOffset) == r.Length());
    const unsigned char key = s[start + frames::kV110SequenceOffset];
    for (std::uint32_t i = 0; i < r.Length(); ++i) {
        FUZZ_CHECK(r.Payload()[i] == (s[start + frames::kV110HeaderSize + i] ^ key));
    }
}

// pieces: the sizes of the deliveries, the last repeated until the end.
Outcome Run(const unsigned char* stream, std::size_t size, const std::vector<std::size_t>& pieces) {
    // One heap block of exactly the receive buffer's size: ASan reports any
    // access past it.
    static std::vector<unsigned char> buffer(frames::kReceiveBufferSize);
    zf::FrameReceiver receiver(buffer.data());
    PiecewiseSource source(stream, size, buffer.data(), &receiver);
    Outcome outcome;
    std::size_t piece = 0;
    std::size_t frameStart = 0;
    source.Deliver(pieces[0]);
    for (;;) {
        const std::size_t availableBefore = source.Available();
        const std::size_t consumedBefore = source.Consumed();
        const Result r = receiver.Step(source);
        const bool consumed = source.Consumed() > consumedBefore;
        if (r == Result::kFrame) {
            FUZZ_CHECK(consumed);
            CheckFrameAgainstStream(stream, frameStart, source.Consumed(), receiver);
            outcome.frames.push_back(Frame{receiver.Command(), receiver.Length(),
                                           Checksum(receiver.Payload(), receiver.Length())});
            frameStart = source.Consumed();
            continue;
        }
        if (r != Result::kPending) {
            FUZZ_CHECK(r != Result::kReadFailed);  // the source never fails
            outcome.end = r;
            return outcome;
        }
        // Pending: bytes that were there must have been taken, and a source
        // that has ended cannot leave the receiver waiting.
        FUZZ_CHECK(availableBefore == 0 || consumed);
        FUZZ_CHECK(availableBefore != 0 || !source.AllDelivered());
        if (source.Available() == 0) {
            if (piece + 1 < pieces.size()) ++piece;
            source.Deliver(pieces[piece]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned char control = data[0];
    const unsigned char* stream = data + 1;
    const std::size_t n = size - 1;

    const std::size_t split = n * control / 255;
    const std::size_t chunk = 2 + control % 13u;
    const std::vector<std::size_t> deliveries[] = {
        {n},         // all at once
        {1},         // byte by byte
        {split, n},  // split at a chosen point
        {chunk},     // small chunks
    };
    const Outcome first = Run(stream, n, deliveries[0]);
    for (const auto& pieces : deliveries) {
        const Outcome other = Run(stream, n, pieces);
        FUZZ_CHECK(other.end == first.end);
        FUZZ_CHECK(other.frames == first.frames);
    }
    return 0;
}
