// ZefframUtf8ToWide, ZefframWideToUtf8: the platform's conversions, with the
// public interface's sizes. With room for the longest result they convert in
// one pass; otherwise they count first.
#include "zeffram/text.h"

#include <climits>

#include "platform/platform.h"

namespace {

// Converts between UTF-8 and wide text in both directions. When out is null or too small, nothing
// is written and the size needed is returned, so a caller can ask first and convert afterwards.
const zf::plat::CodePage kUtf8 = zf::plat::kCodePageUtf8;

}  // namespace

std::size_t ZefframUtf8ToWide(const char* utf8, std::size_t bytes, zwchar* out, std::size_t units) {
    if (bytes == 0 || bytes > INT_MAX) return 0;
    const int n = static_cast<int>(bytes);
    // A UTF-8 byte never yields more than one unit (four bytes make two), so this much room always
    // suffices.
    if (out != nullptr && units >= bytes) {
        return static_cast<std::size_t>(zf::plat::MultiByteToWide(kUtf8, utf8, n, out, n));
    }
    const int needed = zf::plat::MultiByteToWide(kUtf8, utf8, n, nullptr, 0);
    if (out != nullptr && static_cast<std::size_t>(needed) <= units) {
        zf::plat::MultiByteToWide(kUtf8, utf8, n, out, needed);
    }
    return static_cast<std::size_t>(needed);
}

std::size_t ZefframWideToUtf8(const zwchar* text, std::size_t units, char* out, std::size_t bytes) {
    // A unit takes at most three bytes in UTF-8; the limit keeps 3 * n within an int.
    if (units == 0 || units > INT_MAX / 3) return 0;
    const int n = static_cast<int>(units);
    // Dividing avoids overflow in 3 * units: for 10 units, 30 bytes pass, while 29 count first.
    if (out != nullptr && bytes / 3 >= units) {
        return static_cast<std::size_t>(zf::plat::WideToMultiByte(kUtf8, text, n, out, 3 * n));
    }
    const int needed = zf::plat::WideToMultiByte(kUtf8, text, n, nullptr, 0);
    if (out != nullptr && static_cast<std::size_t>(needed) <= bytes) {
        zf::plat::WideToMultiByte(kUtf8, text, n, out, needed);
    }
    return static_cast<std::size_t>(needed);
}
