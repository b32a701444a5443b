// Helpers for the CNetPackage suite: a derived class that opens the protected
// members, byte vectors and UTF-16 literals in the exported wide type.
#ifndef ZEFFRAM_TESTS_PACKAGE_PACKAGE_TEST_UTIL_H_
#define ZEFFRAM_TESTS_PACKAGE_PACKAGE_TEST_UTIL_H_

#include <string>
#include <vector>

#include "zeffram/net_package.h"

namespace package_test {

class TestPackage : public CNetPackage {
  public:
    using CNetPackage::BytesLeft;
    using CNetPackage::Create;
    using CNetPackage::IsEnd;
    using CNetPackage::Pop;
    using CNetPackage::Push;
    using CNetPackage::ReverseBytes;
    using CNetPackage::StepIn;
};

typedef std::vector<unsigned char> Bytes;

// UTF-16 text in the library's wide type (wchar_t on Windows, char16_t elsewhere).
inline zwstring Z(const std::u16string& text) {
    return zwstring(text.begin(), text.end());
}

inline Bytes Reversed(Bytes bytes) {
    return Bytes(bytes.rbegin(), bytes.rend());
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace package_test

#endif  // ZEFFRAM_TESTS_PACKAGE_PACKAGE_TEST_UTIL_H_
