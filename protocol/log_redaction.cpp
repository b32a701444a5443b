#include "protocol/log_redaction.h"

#include <algorithm>
#include <cstring>

#include "protocol/frames.h"

namespace zf {
namespace req {
namespace {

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

void DigestRedactor::Process(const unsigned char* in, unsigned char* out, std::size_t n) {
    // Every pass of the loop takes at least one byte: the state changes that
    // take none happen inside StartFrame, StartField and EndStretch, each of
    // which moves strictly on through a bounded layout.
    while (n > 0) {
        std::size_t take;
        if (m_frames.Lost()) {
            take = n;
            std::memset(out, 0, take);
        } else if (m_walking) {
            take = static_cast<std::size_t>(
                std::min<std::uint64_t>({n, m_frames.BytesToFrameEnd(), m_stretchLeft}));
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
            m_frames.Follow(in, take);
            m_stretchLeft -= take;
            if (!m_frames.InBody()) {
                m_walking = false;
            } else if (m_stretchLeft == 0) {
                EndStretch();
            }
        } else {
            // Headers, and bodies that pass unchanged.
            const std::uint64_t headers = m_frames.HeadersCompleted();
            take = m_frames.Follow(in, n);
            Copy(in, out, take);
            if (m_frames.HeadersCompleted() != headers) StartFrame();
        }
        in += take;
        out += take;
        n -= take;
    }
}

// A header is complete: decide how the rest of the frame is written.
void DigestRedactor::StartFrame() {
    const frames::Header& header = m_frames.LastHeader();
    if (header.v110 || !m_frames.InBody()) return;
    m_command = FindCommand(header.command);
    if (m_command != nullptr && CarriesDigest(*m_command)) {
        m_walking = true;
        m_field = 0;
        StartField();
    }
}

// Sets the stretch for m_field of the layout; past the layout, the rest of the
// payload is copied.
void DigestRedactor::StartField() {
    if (m_field >= m_command->fieldCount) {
        m_stretch = kCopy;
        m_stretchLeft = m_frames.BytesToFrameEnd();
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
