// WideToAnsi: UTF-16 text to the ANSI code page (UTF-8 on POSIX), the form in
// which host names and proxy credentials are handed to the proxy and to name
// resolution. Thread-safe.
#ifndef ZEFFRAM_PROXY_ANSI_TEXT_H_
#define ZEFFRAM_PROXY_ANSI_TEXT_H_

#include <cstddef>

#include "zeffram/export.h"

namespace zf {

// Converts the first `units` code units of `text` and writes a NUL right after
// the converted bytes; returns their count. When the ANSI form needs more than
// `budget` bytes (or cannot be made at all), `out` holds the empty text and
// the result is 0, so a result of 0 for units > 0 means "does not fit".
// REQUIRES: `out` has room for budget + 1 bytes; budget >= 0.
int WideToAnsi(const zwchar* text, std::size_t units, char* out, int budget);

}  // namespace zf

#endif  // ZEFFRAM_PROXY_ANSI_TEXT_H_
