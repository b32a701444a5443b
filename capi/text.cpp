/*
 * Converts text arguments to UTF-16 and results back to UTF-8, sizing each buffer for the worst
 * case so that one converter call is enough. WideArg points at its empty inline buffer until a
 * conversion succeeds, so Get gives a terminated string even when Ok is false. ToUtf8 has no such
 * flag: its failures come back as an empty string.
 */
#include "capi/text.h"

#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace zf {
namespace capi {

WideArg::WideArg(const char* utf8) {
    m_small[0] = 0;
    m_text = m_small;
    if (utf8 == nullptr) return;
    const std::size_t bytes = std::strlen(utf8);
    // Keeps the length within the converter's int.
    if (bytes >= static_cast<std::size_t>(INT_MAX)) {
        m_ok = false;
        return;
    }
    // UTF-16 never needs more code units than UTF-8 has bytes.
    zwchar* out = m_small;
    // 127 bytes plus the terminator still fit inline; 128 go to the heap.
    if (bytes + 1 > kSmallUnits) {
        m_large.reset(new zwchar[bytes + 1]);
        out = m_large.get();
    }
    // Empty text skips the converter, whose result of 0 counts as failure below.
    int units = bytes == 0
                    ? 0
                    : plat::MultiByteToWide(plat::kCodePageUtf8, utf8, static_cast<int>(bytes), out,
                                            static_cast<int>(bytes));
    if (bytes != 0 && units <= 0) {
        m_ok = false;
        return;
    }
    out[units] = 0;
    m_text = out;
}

std::string ToUtf8(const zwchar* text, std::size_t units) {
    if (units == 0 || units >= static_cast<std::size_t>(INT_MAX / 3)) return std::string();
    const int n = static_cast<int>(units);
    // Three bytes per unit suffice: a surrogate pair takes 4 of its 6.
    std::string out(units * 3, '\0');
    const int bytes =
        plat::WideToMultiByte(plat::kCodePageUtf8, text, n, &out[0], static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    return out;
}

}  // namespace capi
}  // namespace zf
