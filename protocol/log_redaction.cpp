#include "protocol/log_redaction.h"

#include <algorithm>
#include <cstring>

#include "protocol/frames.h"

namespace zf {
namespace req {
namespace {

const std::size_t kMarkerBytes = 2;

bool CarriesDigest(const Command& command) {
    for (std::size_t i = 0; i < command.fieldCount; ++i) {
        if (command.fields[i].kind == kDigest) return true;
    }
    return false;
}

void Copy(const unsigned char* in, unsigned char* out, std::size_t n) {
    if (in != out) std::memcpy(out, in, n);
}

}  // namespace

DigestRedactor::DigestRedactor()
    : m_phase(kHeader),
      m_header{},
      m_headerHave(0),
      m_headerNeed(kMarkerBytes),
      m_frameLeft(0),
      m_command(nullptr),
      m_field(0),
      m_stretch(kCopy),
      m_stretchLeft(0),
      m_count(0),
      m_countShift(0),
      m_framesEnded(0) {}

void DigestRedactor::Process(const unsigned char* in, unsigned char* out, std::size_t n) {
    // Every pass of the loop takes at least one byte: the state changes that
    // take none happen inside StartFrame, StartField and EndStretch, each of
    // which moves strictly on through a bounded layout.
    while (n > 0) {
        std::size_t take = 0;
        switch (m_phase) {
            case kHeader:
                take = std::min(n, m_headerNeed - m_headerHave);
                std::memcpy(m_header + m_headerHave, in, take);
                Copy(in, out, take);
                m_headerHave += take;
                if (m_headerHave == kMarkerBytes) {
                    m_headerNeed = frames::HeaderSize(frames::Sender::kClient, m_header);
                    if (m_headerNeed == 0) m_phase = kLost;
                }
                if (m_phase == kHeader && m_headerHave == m_headerNeed &&
                    m_headerNeed != kMarkerBytes) {
                    StartFrame();
                }
                break;
            case kPass:
                take = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_frameLeft));
                Copy(in, out, take);
                m_frameLeft -= take;
                if (m_frameLeft == 0) EndFrame();
                break;
            case kWalk:
                take = static_cast<std::size_t>(
                    std::min<std::uint64_t>(n, std::min(m_frameLeft, m_stretchLeft)));
                if (m_stretch == kZero) {
                    std::memset(out, 0, take);
                } else {
                    if (m_stretch == kCount) {
                        for (std::size_t i = 0; i < take; ++i, m_countShift += 8) {
                            m_count |= static_cast<std::uint32_t>(in[i]) << m_countShift;
                        }
                    }
                    Copy(in, out, take);
                }
                m_frameLeft -= take;
                m_stretchLeft -= take;
                if (m_frameLeft == 0) {
                    EndFrame();
                } else if (m_stretchLeft == 0) {
                    EndStretch();
                }
                break;
            case kLost:
                take = n;
                std::memset(out, 0, take);
                break;
        }
        in += take;
        out += take;
        n -= take;
    }
}

// The header is complete: decide how the rest of the frame is written.
std::uint64_t DigestRedactor::BytesToFrameEnd() const {
    switch (m_phase) {
        case kHeader:
            return m_headerHave == 0 ? 0 : m_headerNeed - m_headerHave;
        case kPass:
        case kWalk:
            return m_frameLeft;
        case kLost:
            break;
    }
    return 0;
}

void DigestRedactor::StartFrame() {
    const frames::Header header = frames::ReadHeader(frames::Sender::kClient, m_header);
    m_headerHave = 0;
    m_headerNeed = kMarkerBytes;
    m_frameLeft = header.BodySize();
    if (header.v110) {
        m_phase = kPass;
        return;
    }
    m_command = FindCommand(header.command);
    if (m_frameLeft == 0) {
        EndFrame();
    } else if (m_command != nullptr && CarriesDigest(*m_command)) {
        m_phase = kWalk;
        m_field = 0;
        StartField();
    } else {
        m_phase = kPass;
    }
}

void DigestRedactor::EndFrame() {
    m_phase = kHeader;
    ++m_framesEnded;
}

// Sets the stretch for m_field of the layout; past the layout, the rest of the
// payload is copied.
void DigestRedactor::StartField() {
    if (m_field >= m_command->fieldCount) {
        m_stretch = kCopy;
        m_stretchLeft = m_frameLeft;
        return;
    }
    const FieldKind kind = m_command->fields[m_field].kind;
    if (CountWidth(kind) != 0) {
        m_stretch = kCount;
        m_stretchLeft = CountWidth(kind);
        m_count = 0;
        m_countShift = 0;
    } else {
        m_stretch = kind == kDigest ? kZero : kCopy;
        m_stretchLeft = FixedWidth(kind);
    }
}

// A stretch is done and the frame goes on.
void DigestRedactor::EndStretch() {
    if (m_stretch == kCount && m_count != 0) {
        m_stretch = kCopy;
        m_stretchLeft = m_count;
        return;
    }
    ++m_field;
    StartField();
}

}  // namespace req
}  // namespace zf
