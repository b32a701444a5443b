/// \file
/// Addition: conversions between UTF-8 and the library's UTF-16 text
/// (zwchar), for the texts that requests take and CNetPackage::ReadString
/// gives.
///
/// The exported functions fill a caller's buffer, so that no standard
/// library object crosses the library's boundary; ZefframFromUtf8 and
/// ZefframToUtf8 wrap them for std::string and zwstring, inline in the
/// caller.
///
/// Thread-safe; needs no InitZeffram.
#ifndef ZEFFRAM_TEXT_H_
#define ZEFFRAM_TEXT_H_

#include <cstddef>
#include <string>

#include "zeffram/export.h"

/// Converts UTF-8 to UTF-16. Every malformed UTF-8 sequence becomes U+FFFD
/// (so any bytes convert); no terminator is added.
///
/// \param utf8 the text; may be null when bytes is 0.
/// \param bytes its length in bytes, at most 2^31 - 1.
/// \param out receives the code units; may be null to ask for the count.
/// \param units the room in out, in code units.
/// \return the number of code units of the whole text (at most bytes),
///     written to out only when they fit in units; 0 for an empty text or a
///     longer one than the limit.
ZEFFRAM_API std::size_t ZefframUtf8ToWide(const char* utf8, std::size_t bytes, zwchar* out,
                                          std::size_t units);

/// Converts UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD; no
/// terminator is added.
///
/// \param text the code units; may be null when units is 0.
/// \param units their count, at most (2^31 - 1) / 3.
/// \param out receives the bytes; may be null to ask for the count.
/// \param bytes the room in out, in bytes.
/// \return the number of bytes of the whole text (at most 3 per code unit),
///     written to out only when they fit in bytes; 0 for an empty text or a
///     longer one than the limit.
ZEFFRAM_API std::size_t ZefframWideToUtf8(const zwchar* text, std::size_t units, char* out,
                                          std::size_t bytes);

/// UTF-8 to a zwstring: `lobby.Login(ZefframFromUtf8(user).c_str(), ...)`.
inline zwstring ZefframFromUtf8(const std::string& utf8) {
    zwstring text(utf8.size(), zwchar(0));  // a byte gives at most one unit
    text.resize(ZefframUtf8ToWide(utf8.data(), utf8.size(), &text[0], text.size()));
    return text;
}

/// A zwstring to UTF-8, e.g. for printing a text a package read.
inline std::string ZefframToUtf8(const zwstring& text) {
    std::string utf8(3 * text.size(), '\0');  // a unit gives at most three bytes
    utf8.resize(ZefframWideToUtf8(text.data(), text.size(), &utf8[0], utf8.size()));
    return utf8;
}

#endif  // ZEFFRAM_TEXT_H_
