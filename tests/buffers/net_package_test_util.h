// Helpers for the CNetPackage suite: a derived class that opens the protected
// members, and the toolkit's byte vectors and UTF-16 texts.
#ifndef ZEFFRAM_TESTS_BUFFERS_NET_PACKAGE_TEST_UTIL_H_
#define ZEFFRAM_TESTS_BUFFERS_NET_PACKAGE_TEST_UTIL_H_

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/wide_text.h"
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

using zf::test::Bytes;
using zf::test::Concat;
using zf::test::Units;

inline Bytes Reversed(Bytes bytes) {
    return Bytes(bytes.rbegin(), bytes.rend());
}

}  // namespace package_test

#endif  // ZEFFRAM_TESTS_BUFFERS_NET_PACKAGE_TEST_UTIL_H_
