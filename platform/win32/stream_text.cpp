// Wide text on a stdio stream, as fwprintf "%ls" writes it: the stream's mode
// decides (raw 2-byte units on a binary stream, the ANSI code page on a
// text-mode stream).
#include <cstddef>
#include <cstdio>
#include <cwchar>

#include "platform/platform.h"

namespace zf {
namespace plat {

void WriteWideText(std::FILE* stream, const zwchar* text, std::size_t units) {
    for (std::size_t i = 0; i < units; ++i) {
        std::fputwc(text[i], stream);
    }
}

}  // namespace plat
}  // namespace zf
