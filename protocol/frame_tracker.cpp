/*
 * Follow takes one phase per call: the two marker bytes, the rest of the header they select, then
 * the body. The header counts and m_bodyLeft keep the place between calls, so callers loop over
 * their input.
 */
#include "protocol/frame_tracker.h"

#include <algorithm>
#include <cstring>

namespace zf {
namespace frames {
namespace {

const std::size_t kMarkerBytes = 2;

}  // namespace

std::size_t FrameTracker::Follow(const unsigned char* in, std::size_t n) {
    if (m_lost) return n;
    if (m_bodyLeft != 0) {
        // Compared in 64 bits, since a V110 body can exceed 32 bits; the result fits because it is
        // at most n.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_bodyLeft));
        m_bodyLeft -= take;
        if (m_bodyLeft == 0) ++m_framesEnded;
        return take;
    }
    const std::size_t take = std::min(n, m_headerNeed - m_headerHave);
    std::memcpy(m_header + m_headerHave, in, take);
    m_headerHave += take;
    if (m_headerHave == kMarkerBytes && m_headerNeed == kMarkerBytes) {
        m_headerNeed = HeaderSize(Sender::kClient, m_header);
        if (m_headerNeed == 0) m_lost = true;
        return take;
    }
    if (m_headerHave == m_headerNeed) {
        m_last = ReadHeader(Sender::kClient, m_header);
        ++m_headersCompleted;
        m_headerHave = 0;
        m_headerNeed = kMarkerBytes;
        m_bodyLeft = m_last.BodySize();
        // A V100 frame of length 0 ends with its header; an empty V110 frame still awaits its 4
        // trailer bytes.
        if (m_bodyLeft == 0) ++m_framesEnded;
    }
    return take;
}

std::uint64_t FrameTracker::BytesToFrameEnd() const {
    if (m_lost) return 0;
    if (m_bodyLeft != 0) return m_bodyLeft;
    return m_headerHave == 0 ? 0 : m_headerNeed - m_headerHave;
}

}  // namespace frames
}  // namespace zf
