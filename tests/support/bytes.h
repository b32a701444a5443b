// Byte strings for tests: the vector type, hex literals and concatenation.
#ifndef ZEFFRAM_TESTS_SUPPORT_BYTES_H_
#define ZEFFRAM_TESTS_SUPPORT_BYTES_H_

#include <initializer_list>
#include <string>
#include <vector>

namespace zf {
namespace test {

typedef std::vector<unsigned char> Bytes;

// "01 00 1C 00" -> the four bytes; spaces are ignored.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The parts one after another; a part may be a braced list of bytes.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_BYTES_H_
