// UTF-8 at the C interface, UTF-16 behind it: the conversions of the C
// functions' text arguments and results. Malformed UTF-8 and unpaired
// surrogates become U+FFFD (the platform converters' rule). Thread-safe.
#ifndef ZEFFRAM_CAPI_TEXT_H_
#define ZEFFRAM_CAPI_TEXT_H_

#include <cstddef>
#include <memory>
#include <string>

#include "zeffram/export.h"

namespace zf {
namespace capi {

// The UTF-16 form of a NUL-terminated UTF-8 argument, held for one call.
// Short texts stay on the stack. A null argument is the empty text.
class WideArg {
  public:
    explicit WideArg(const char* utf8);
    WideArg(const WideArg&) = delete;
    WideArg& operator=(const WideArg&) = delete;

    const zwchar* Get() const { return m_text; }
    // False when the text could not be converted (beyond the converter's int
    // range); the call then refuses it as over its limit.
    bool Ok() const { return m_ok; }

  private:
    static const std::size_t kSmallUnits = 128;
    zwchar m_small[kSmallUnits];
    std::unique_ptr<zwchar[]> m_large;
    const zwchar* m_text = nullptr;
    bool m_ok = true;
};

// UTF-8 bytes of units code units of UTF-16.
std::string ToUtf8(const zwchar* text, std::size_t units);

}  // namespace capi
}  // namespace zf

#endif  // ZEFFRAM_CAPI_TEXT_H_
