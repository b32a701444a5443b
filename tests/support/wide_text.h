// Wide text for tests: zwchar strings from UTF-8 literals (no OS-specific
// literal prefix needed) and the ANSI form the library gives them.
// Thread-safe.
#ifndef ZEFFRAM_TESTS_SUPPORT_WIDE_TEXT_H_
#define ZEFFRAM_TESTS_SUPPORT_WIDE_TEXT_H_

#include <string>

#include "platform/platform.h"
#include "zeffram/export.h"

namespace zf {
namespace test {

// UTF-16 never needs more code units than the UTF-8 form has bytes.
inline zwstring Wide(const std::string& utf8) {
    zwstring out(utf8.size(), zwchar());
    const int units = utf8.empty() ? 0
                                   : plat::MultiByteToWide(plat::kCodePageUtf8, utf8.data(),
                                                           static_cast<int>(utf8.size()), &out[0],
                                                           static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(units));
    return out;
}

// UTF-16 code units as they are, lone surrogates included.
inline zwstring Units(const std::u16string& units) {
    return zwstring(units.begin(), units.end());
}

// The bytes of `text` in the ANSI code page, however long.
inline std::string Ansi(const zwstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int units = static_cast<int>(text.size());
    const int bytes = plat::WideToMultiByte(plat::kCodePageAnsi, text.data(), units, nullptr, 0);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    if (bytes > 0) {
        plat::WideToMultiByte(plat::kCodePageAnsi, text.data(), units, &out[0], bytes);
    }
    return out;
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_WIDE_TEXT_H_
