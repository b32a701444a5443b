// Test-only operating-system services that the platform layer does not offer
// because the library needs none of them: the descriptor limit, a wait on many
// sockets at once, a wait on a native handle, the process's resident memory,
// its open handles, a listener with the smallest accept queue. Implemented
// per OS in tests/support/posix/ and tests/support/win32/.
//
// Thread safety: all functions may be called from any thread.
#ifndef ZEFFRAM_TESTS_SUPPORT_TEST_OS_H_
#define ZEFFRAM_TESTS_SUPPORT_TEST_OS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace zf {
namespace test {

// Raises this process's limit of open descriptors (sockets included) towards
// `wanted`, as far as the hard limit allows. Returns the limit in force
// afterwards; a system without such a limit returns `wanted`.
std::size_t RaiseDescriptorLimit(std::size_t wanted);

struct SocketReadiness {
    plat::Socket socket;
    bool wantWrite = false;  // also wait for writability
    bool readable = false;   // out: readable, closed or failed
    bool writable = false;   // out (only when wantWrite)
};

// Waits until at least one socket is ready, for any number of sockets and any
// descriptor values. timeoutMs < 0 waits without limit. Returns the number of
// ready sockets, 0 on time-out, -1 on failure.
int WaitSockets(std::vector<SocketReadiness>& sockets, int timeoutMs);

// Waits until the OS object behind a wait handle is ready: a descriptor
// polls readable (POSIX), an event HANDLE is signalled (Windows). timeoutMs 0
// only looks. True when ready.
bool WaitNativeHandle(std::intptr_t handle, int timeoutMs);

// Resident memory of this process in bytes; 0 when the system does not say.
std::size_t ResidentBytes();

// Open descriptors (POSIX) or handles (Windows) of this process; 0 when the
// system does not say.
std::size_t OpenHandleCount();

// Listens on 127.0.0.1, on a free port, with the smallest accept queue
// (listen backlog 0). kInvalidSocket on failure.
plat::Socket ListenWithSmallestQueue(std::uint16_t* port);

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_TEST_OS_H_
