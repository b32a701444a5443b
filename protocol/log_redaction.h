// DigestRedactor: the safe form of the client-to-server byte stream for the
// traffic log. It copies the stream and writes every byte of every digest
// field as zero; every other byte, and the length, stay as they are, so the log
// still frames and decodes like the traffic itself.
//
// The stream is what leaves a connection's send queue: frames back to back,
// starting at a frame boundary. V100 frames (01 00, u16 command, u32 length,
// payload) whose command's catalogue layout holds digest fields are walked by
// that layout, with the counts of the texts in the payload deciding where later
// fields stand, and every range bounded by the frame's payload length. Other
// V100 frames and V110 frames (01 10, u16 command, u32 sequence, u32 length,
// payload, u32 trailer) pass unchanged. The stream may be cut anywhere: the
// redactor keeps its place between calls.
//
// Any input is safe: no read or write leaves the given ranges and every call
// ends after n bytes. A frame marker other than 01 00 and 01 10 means the
// stream is not what the send queue holds, and digests can no longer be found:
// from the byte after that marker on, everything is written as zero (the
// length still kept), for the rest of the redactor's life.
//
// Thread safety: none; one redactor follows one stream, fed by one thread at a
// time.
#ifndef ZEFFRAM_PROTOCOL_LOG_REDACTION_H_
#define ZEFFRAM_PROTOCOL_LOG_REDACTION_H_

#include <cstddef>
#include <cstdint>

#include "protocol/catalogue.h"
#include "protocol/frame_tracker.h"
#include "protocol/frames.h"

namespace zf {
namespace req {

class DigestRedactor {
  public:
    // Writes the safe form of the next n bytes of the stream to out.
    // REQUIRES: in and out address n bytes each; they are the same buffer or
    // do not overlap.
    void Process(const unsigned char* in, unsigned char* out, std::size_t n);

    // Where the frames of the stream processed so far end.
    const frames::FrameTracker& Frames() const { return m_frames; }

  private:
    // What the current stretch of a walked payload is.
    enum Stretch : unsigned char { kCopy, kZero, kCount };

    void StartFrame();
    void StartField();
    void EndStretch();

    frames::FrameTracker m_frames;
    // Walking the payload of the current frame by m_command's layout.
    bool m_walking = false;
    const Command* m_command = nullptr;
    std::size_t m_field = 0;  // index into the layout; fieldCount: past it
    Stretch m_stretch = kCopy;
    std::uint64_t m_stretchLeft = 0;
    std::uint32_t m_count = 0;  // counted text: the count read so far
    unsigned m_countShift = 0;
};

}  // namespace req
}  // namespace zf

#endif  // ZEFFRAM_PROTOCOL_LOG_REDACTION_H_
