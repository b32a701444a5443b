// Text conversion on Windows: the system converters with flags 0. A null
// destination asks for the size, whatever its stated capacity. Thread-safe.
#include <cwchar>
#include <cwctype>

#include "platform/platform.h"
#include "platform/win32/os.h"

namespace zf {
namespace plat {

int WideToMultiByte(CodePage cp, const zwchar* src, int units, char* dst, int dstBytes) {
    return WideCharToMultiByte(static_cast<UINT>(cp), 0, src, units, dst,
                               dst == nullptr ? 0 : dstBytes, nullptr, nullptr);
}

int MultiByteToWide(CodePage cp, const char* src, int bytes, zwchar* dst, int dstUnits) {
    return MultiByteToWideChar(static_cast<UINT>(cp), 0, src, bytes, dst,
                               dst == nullptr ? 0 : dstUnits);
}

std::size_t WideLength(const zwchar* text) {
    return text == nullptr ? 0 : std::wcslen(text);
}

bool WideIsDigit(zwchar unit) {
    return std::iswdigit(unit) != 0;
}

}  // namespace plat
}  // namespace zf
