// Helpers of the example programs. Texts of the library's API are UTF-16:
// zwchar is wchar_t on Windows and char16_t elsewhere. The examples take
// their texts from the command line and the environment as UTF-8 (plain
// ASCII on a Windows command line); Wide and Narrow convert with the
// library's own conversions (zeffram/text.h).
#ifndef ZEFFRAM_EXAMPLES_EXAMPLE_SUPPORT_H_
#define ZEFFRAM_EXAMPLES_EXAMPLE_SUPPORT_H_

#include <zeffram/text.h>

#include <cstdlib>
#include <string>

inline zwstring Wide(const char* utf8) {
    return ZefframFromUtf8(utf8);
}

// And back, for printing.
inline std::string Narrow(const zwstring& text) {
    return ZefframToUtf8(text);
}

// A port given as decimal digits, 1..65535; 0 for anything else.
inline unsigned short PortArgument(const char* text) {
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    const bool digits = *text >= '0' && *text <= '9' && *end == '\0';
    return digits && port >= 1 && port <= 65535 ? static_cast<unsigned short>(port) : 0;
}

#endif  // ZEFFRAM_EXAMPLES_EXAMPLE_SUPPORT_H_
