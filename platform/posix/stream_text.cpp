// Wide text on a stdio stream: UTF-8, as a byte-oriented stream takes it.
#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

namespace zf {
namespace plat {

void WriteWideText(std::FILE* stream, const zwchar* text, std::size_t units) {
    constexpr std::size_t kSliceUnits = 256;
    char bytes[kSliceUnits * 3];  // a unit takes at most 3 bytes, a pair 4
    while (units > 0) {
        std::size_t n = units < kSliceUnits ? units : kSliceUnits;
        if (n < units && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) {
            --n;  // the pair goes into the next slice whole
        }
        const int length =
            WideToMultiByte(kCodePageUtf8, text, static_cast<int>(n), bytes, sizeof bytes);
        if (length > 0) {
            std::fwrite(bytes, 1, static_cast<std::size_t>(length), stream);
        }
        text += n;
        units -= n;
    }
}

}  // namespace plat
}  // namespace zf
