// A C interface connection pointed at a loopback LobbyServer, destroyed at
// the end of the test.
#ifndef ZEFFRAM_TESTS_CAPI_CAPI_FIXTURE_H_
#define ZEFFRAM_TESTS_CAPI_CAPI_FIXTURE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/lobby_server.h"
#include "support/wait.h"
#include "zeffram/c.h"

namespace zf {
namespace test {

struct CConnection {
    explicit CConnection(const LobbyServer& server) : c(zf_connection_create()) {
        EXPECT_EQ(zf_set_server(c, LobbyServer::Host(), server.Port(), 0), 1);
    }
    ~CConnection() { zf_connection_destroy(c); }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    zf_connection* c;
};

struct Polled {
    int result = ZF_POLL_NONE;
    std::uint16_t command = 0;
    std::vector<unsigned char> payload;
};

// One zf_inbox_poll into a buffer large enough for any test frame.
inline Polled Poll(zf_connection* c, std::uint32_t timeoutMs = 20000) {
    Polled p;
    std::vector<unsigned char> buffer(70000);
    std::uint16_t version = 0;
    std::uint32_t length = 0;
    p.result = zf_inbox_poll(c, timeoutMs, &version, &p.command, buffer.data(),
                             static_cast<std::uint32_t>(buffer.size()), &length);
    if (p.result == ZF_POLL_FRAME) {
        EXPECT_EQ(version, 0x0100);
        p.payload.assign(buffer.begin(), buffer.begin() + length);
    }
    return p;
}

// A frame payload that tells frames apart: the little-endian index.
inline Bytes Indexed(std::uint32_t i) {
    return Bytes{static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                 static_cast<unsigned char>(i >> 16), static_cast<unsigned char>(i >> 24)};
}

// Runs body on a thread of its own and waits for it with a generous
// deadline; a body that never ends (a deadlock) ends the test process, since
// its threads cannot be joined.
template <typename Body>
void EndsInTime(const char* what, Body body) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        body();
        done = true;
    });
    if (!WaitUntil([&] { return done.load(); })) {
        ADD_FAILURE() << what << " did not end";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    t.join();
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_CAPI_CAPI_FIXTURE_H_
