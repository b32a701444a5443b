/*
 * Measures each wide-text argument once, when the field is built, so that the limit check and
 * buffer sizing can run before any conversion; the write step then emits a digest or a counted
 * UTF-8 text.
 */
#include "requests/fields.h"

#include "core/digest.h"
#include "platform/platform.h"

namespace zf {
namespace req {

Digest::Digest(const zwchar* text) : m_text(text), m_units(plat::WideLength(text)) {}

unsigned char* Digest::Put(unsigned char* out) const {
    CredentialDigest(m_text, m_units, out);
    return out + kWidth;
}

template <FieldKind K>
CountedText<K>::CountedText(const zwchar* text) : m_text(text), m_units(plat::WideLength(text)) {}

// The constructor template is defined only in this file, so a new counted kind needs its own
// instantiation here or its users fail to link.
template class CountedText<kText>;
template class CountedText<kShortText>;

unsigned char* PutCountedText(const zwchar* text, std::size_t units, std::size_t countWidth,
                              unsigned char* out) {
    std::size_t bytes = 0;
    if (units > 0) {
        // units <= kMaxTextUnits, so both sizes fit an int.
        const int written = plat::WideToMultiByte(
            plat::kCodePageUtf8, text, static_cast<int>(units),
            reinterpret_cast<char*>(out + countWidth), static_cast<int>(3 * units));
        if (written <= 0) return nullptr;
        bytes = static_cast<std::size_t>(written);
    }
    // The unit limit alone is not enough: 200 units of U+00E9 pass a one-byte count's limit of
    // 255, but give 400 bytes, and 400 >> 8 is 1, so the field is refused.
    if (bytes >> (8 * countWidth) != 0) return nullptr;
    return PutLittleEndian(bytes, countWidth, out) + bytes;
}

}  // namespace req
}  // namespace zf
