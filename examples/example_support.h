// Helpers of the example programs. Texts of the library's API are UTF-16:
// zwchar is wchar_t on Windows and char16_t elsewhere. The examples take
// their texts from the command line and the environment as plain ASCII;
// Wide and Narrow convert for either.
#ifndef ZEFFRAM_EXAMPLES_EXAMPLE_SUPPORT_H_
#define ZEFFRAM_EXAMPLES_EXAMPLE_SUPPORT_H_

#include <zeffram/export.h>

#include <cstdlib>
#include <cstring>
#include <string>

inline zwstring Wide(const char* ascii) {
    zwstring text;
    while (*ascii != '\0') text += static_cast<zwchar>(*ascii++);
    return text;
}

// And back, for printing (characters beyond ASCII show as '?').
inline std::string Narrow(const zwstring& text) {
    std::string ascii;
    for (const zwchar unit : text) ascii += unit < 0x80 ? static_cast<char>(unit) : '?';
    return ascii;
}

// SetServer's isDomainName: anything but a dotted IPv4 address is a name.
inline bool IsHostName(const char* host) {
    return std::strspn(host, "0123456789.") != std::strlen(host);
}

inline unsigned short PortArgument(const char* text) {
    return static_cast<unsigned short>(std::atoi(text));
}

#endif  // ZEFFRAM_EXAMPLES_EXAMPLE_SUPPORT_H_
