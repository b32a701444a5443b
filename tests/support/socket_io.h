// Whole sends and receives on a blocking socket, for the tests' own peers.
#ifndef ZEFFRAM_TESTS_SUPPORT_SOCKET_IO_H_
#define ZEFFRAM_TESTS_SUPPORT_SOCKET_IO_H_

#include <cstddef>

#include "platform/platform.h"

namespace zf {
namespace test {

// Reads exactly n bytes; false when the connection ends first.
inline bool RecvAll(plat::Socket s, unsigned char* out, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
        const int r = plat::SocketRecv(s, out + got, static_cast<int>(n - got));
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Writes all n bytes; false at the first failing send.
inline bool SendAll(plat::Socket s, const unsigned char* data, std::size_t n) {
    for (std::size_t sent = 0; sent < n;) {
        const int r = plat::SocketSend(s, data + sent, static_cast<int>(n - sent));
        if (r <= 0) return false;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_SOCKET_IO_H_
