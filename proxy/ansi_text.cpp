#include "proxy/ansi_text.h"

#include <climits>

#include "platform/platform.h"

namespace zf {

int WideToAnsi(const zwchar* text, std::size_t units, char* out, int budget) {
    int written = 0;
    // A budget of 0 would turn the conversion into a size query.
    if (budget > 0 && units <= static_cast<std::size_t>(INT_MAX)) {
        written =
            plat::WideToMultiByte(plat::kCodePageAnsi, text, static_cast<int>(units), out, budget);
    }
    out[written] = '\0';
    return written;
}

}  // namespace zf
