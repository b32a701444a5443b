// Compile-time checks of the command catalogue's shape; the table itself is
// constant data in the header so that the encoder can check requests against
// it while they compile.
#include "protocol/catalogue.h"

namespace zf {
namespace req {
namespace {

constexpr bool SortedByCode() {
    for (std::size_t i = 1; i < sizeof(kCatalogue) / sizeof(kCatalogue[0]); ++i) {
        if (kCatalogue[i - 1].code >= kCatalogue[i].code) return false;
    }
    return true;
}

// SendCommand sends codes below 0x0100 as V100 frames and the others as V110
// frames; every request follows the same division.
constexpr bool FrameKindsFollowCodes() {
    for (const Command& command : kCatalogue) {
        if ((command.code < 0x0100) != (command.frame == kV100)) return false;
    }
    return true;
}

constexpr bool EveryFieldNamed() {
    for (const Command& command : kCatalogue) {
        if (command.method == nullptr) return false;
        for (std::size_t i = 0; i < command.fieldCount; ++i) {
            if (command.fields[i].name == nullptr) return false;
        }
    }
    return true;
}

static_assert(SortedByCode(), "catalogue entries must be sorted by code, each code once");
static_assert(FrameKindsFollowCodes(), "a request's frame kind must follow its code");
static_assert(EveryFieldNamed(), "every method and field needs a name");

}  // namespace
}  // namespace req
}  // namespace zf
