#include "tools/text.h"

#include <vector>

#include "platform/platform.h"

namespace zf {
namespace tools {

zwstring WidenSystemText(const std::string& text) {
    if (text.empty()) return zwstring();
    const int bytes = static_cast<int>(text.size());
    // Every byte gives at most one UTF-16 code unit.
    std::vector<zwchar> units(text.size());
    const int n =
        plat::MultiByteToWide(plat::kCodePageAnsi, text.data(), bytes, units.data(), bytes);
    return zwstring(units.data(), static_cast<std::size_t>(n));
}

std::string ToUtf8(const zwstring& text) {
    if (text.empty()) return std::string();
    const int units = static_cast<int>(text.size());
    // A UTF-16 code unit never needs more than three UTF-8 bytes.
    std::vector<char> bytes(3 * text.size());
    const int n = plat::WideToMultiByte(plat::kCodePageUtf8, text.data(), units, bytes.data(),
                                        static_cast<int>(bytes.size()));
    return std::string(bytes.data(), static_cast<std::size_t>(n));
}

}  // namespace tools
}  // namespace zf
