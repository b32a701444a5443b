// Text conversions of the tools: the system's narrow text (command-line
// arguments, files, typed input: the ANSI code page on Windows, UTF-8
// elsewhere) to the library's UTF-16, and UTF-16 to UTF-8 for printing.
// Thread-safe.
#ifndef ZEFFRAM_TOOLS_TEXT_H_
#define ZEFFRAM_TOOLS_TEXT_H_

#include <string>

#include "zeffram/export.h"

namespace zf {
namespace tools {

zwstring WidenSystemText(const std::string& text);
std::string ToUtf8(const zwstring& text);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_TEXT_H_
