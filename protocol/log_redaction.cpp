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
    : phase_(kHeader),
      header_{},
      headerHave_(0),
      headerNeed_(kMarkerBytes),
      frameLeft_(0),
      command_(nullptr),
      field_(0),
      stretch_(kCopy),
      stretchLeft_(0),
      count_(0),
      countShift_(0) {}

void DigestRedactor::Process(const unsigned char* in, unsigned char* out, std::size_t n) {
    // Every pass of the loop takes at least one byte: the state changes that
    // take none happen inside StartFrame, StartField and EndStretch, each of
    // which moves strictly on through a bounded layout.
    while (n > 0) {
        std::size_t take = 0;
        switch (phase_) {
            case kHeader:
                take = std::min(n, headerNeed_ - headerHave_);
                std::memcpy(header_ + headerHave_, in, take);
                Copy(in, out, take);
                headerHave_ += take;
                if (headerHave_ == kMarkerBytes) {
                    const std::uint16_t marker = frames::GetU16(header_);
                    if (marker == frames::kClientMarkerV100) {
                        headerNeed_ = frames::kV100HeaderSize;
                    } else if (marker == frames::kClientMarkerV110) {
                        headerNeed_ = frames::kV110HeaderSize;
                    } else {
                        phase_ = kLost;
                    }
                }
                if (phase_ == kHeader && headerHave_ == headerNeed_ &&
                    headerNeed_ != kMarkerBytes) {
                    StartFrame();
                }
                break;
            case kPass:
                take = static_cast<std::size_t>(std::min<std::uint64_t>(n, frameLeft_));
                Copy(in, out, take);
                frameLeft_ -= take;
                if (frameLeft_ == 0) phase_ = kHeader;
                break;
            case kWalk:
                take = static_cast<std::size_t>(
                    std::min<std::uint64_t>(n, std::min(frameLeft_, stretchLeft_)));
                if (stretch_ == kZero) {
                    std::memset(out, 0, take);
                } else {
                    if (stretch_ == kCount) {
                        for (std::size_t i = 0; i < take; ++i, countShift_ += 8) {
                            count_ |= static_cast<std::uint32_t>(in[i]) << countShift_;
                        }
                    }
                    Copy(in, out, take);
                }
                frameLeft_ -= take;
                stretchLeft_ -= take;
                if (frameLeft_ == 0) {
                    phase_ = kHeader;
                } else if (stretchLeft_ == 0) {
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
    switch (phase_) {
        case kHeader:
            return headerHave_ == 0 ? 0 : headerNeed_ - headerHave_;
        case kPass:
        case kWalk:
            return frameLeft_;
        case kLost:
            break;
    }
    return 0;
}

void DigestRedactor::StartFrame() {
    const bool v110 = headerNeed_ == frames::kV110HeaderSize;
    headerHave_ = 0;
    headerNeed_ = kMarkerBytes;
    if (v110) {
        frameLeft_ = std::uint64_t{frames::GetU32(header_ + frames::kV110LengthOffset)} +
                     frames::kTrailerSize;
        phase_ = kPass;
        return;
    }
    frameLeft_ = frames::GetU32(header_ + frames::kV100LengthOffset);
    command_ = FindCommand(frames::GetU16(header_ + frames::kCommandOffset));
    if (frameLeft_ == 0) {
        phase_ = kHeader;
    } else if (command_ != nullptr && CarriesDigest(*command_)) {
        phase_ = kWalk;
        field_ = 0;
        StartField();
    } else {
        phase_ = kPass;
    }
}

// Sets the stretch for field_ of the layout; past the layout, the rest of the
// payload is copied.
void DigestRedactor::StartField() {
    if (field_ >= command_->fieldCount) {
        stretch_ = kCopy;
        stretchLeft_ = frameLeft_;
        return;
    }
    const FieldKind kind = command_->fields[field_].kind;
    if (CountWidth(kind) != 0) {
        stretch_ = kCount;
        stretchLeft_ = CountWidth(kind);
        count_ = 0;
        countShift_ = 0;
    } else {
        stretch_ = kind == kDigest ? kZero : kCopy;
        stretchLeft_ = FixedWidth(kind);
    }
}

// A stretch is done and the frame goes on.
void DigestRedactor::EndStretch() {
    if (stretch_ == kCount && count_ != 0) {
        stretch_ = kCopy;
        stretchLeft_ = count_;
        return;
    }
    ++field_;
    StartField();
}

}  // namespace req
}  // namespace zf
