// FrameTracker: follows a client-to-server byte stream (frames back to back,
// starting at a frame boundary, as they leave a send queue) and knows where
// each frame ends: how many bytes are left of the current one, how many
// frames have ended, and the header of the latest frame. It reads only the
// headers; the stream may be cut anywhere.
//
// A frame marker other than 01 00 and 01 10 means the stream is not what the
// send queue holds: the tracker is then lost for the rest of its life, and
// knows no boundary any more.
//
// Thread safety: none; one tracker follows one stream, fed by one thread at a
// time. Copies follow on independently.
#ifndef ZEFFRAM_PROTOCOL_FRAME_TRACKER_H_
#define ZEFFRAM_PROTOCOL_FRAME_TRACKER_H_

#include <cstddef>
#include <cstdint>

#include "protocol/frames.h"

namespace zf {
namespace frames {

class FrameTracker {
  public:
    // Follows at most n bytes of the stream at in and returns how many it
    // took: it stops right behind a completed header (so that the caller may
    // look at LastHeader before the body follows), behind the end of a
    // frame's body, and behind an unknown frame marker; lost, it takes all n.
    // REQUIRES: in addresses n bytes.
    std::size_t Follow(const unsigned char* in, std::size_t n);

    // Bytes of the stream up to the end of the current frame, as far as
    // known: inside a header, the rest of the header (whose length then
    // tells the rest of the frame); 0 at a frame boundary and once lost.
    std::uint64_t BytesToFrameEnd() const;
    // Inside a frame's body (payload and V110 trailer): its bytes still to
    // come, which Follow takes in one go when they are there.
    bool InBody() const { return m_bodyLeft != 0; }
    bool Lost() const { return m_lost; }

    // Frames whose last byte has been followed so far.
    std::uint64_t FramesEnded() const { return m_framesEnded; }
    // Headers completed so far: it changes when a Follow completes one.
    std::uint64_t HeadersCompleted() const { return m_headersCompleted; }
    // The latest completed header.
    const Header& LastHeader() const { return m_last; }

  private:
    unsigned char m_header[kV110HeaderSize] = {};
    std::size_t m_headerHave = 0;
    std::size_t m_headerNeed = 2;  // the marker first, then its header's size
    std::uint64_t m_bodyLeft = 0;
    bool m_lost = false;
    std::uint64_t m_framesEnded = 0;
    std::uint64_t m_headersCompleted = 0;
    Header m_last;
};

}  // namespace frames
}  // namespace zf

#endif  // ZEFFRAM_PROTOCOL_FRAME_TRACKER_H_
