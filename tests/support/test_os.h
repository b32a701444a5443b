// Test-only operating-system services that the platform layer does not offer
// because the library needs none of them: the process's resident memory, its
// open handles, threads and mappings, a listener with the smallest accept
// queue, whether a directory is closed to other users, a wait on a native
// handle, a debug output monitor.
// Implemented per OS in tests/support/posix/ and tests/support/win32/.
//
// Thread safety: all functions may be called from any thread.
#ifndef ZEFFRAM_TESTS_SUPPORT_TEST_OS_H_
#define ZEFFRAM_TESTS_SUPPORT_TEST_OS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace zf {
namespace test {

// Waits until the OS object behind a wait handle is ready: a descriptor
// polls readable (POSIX), an event HANDLE is signalled (Windows). timeoutMs 0
// only looks. True when ready.
bool WaitNativeHandle(std::intptr_t handle, int timeoutMs);

// Resident memory of this process in bytes; 0 when the system does not say.
std::size_t ResidentBytes();

// True when only the owner may enter the directory: no group or other
// permission bits on POSIX; on Windows, where a private temporary directory
// inherits the user's own folder's access list, true.
bool OnlyOwnerMayEnter(const std::string& directory);

// Open descriptors (POSIX) or handles (Windows) of this process; 0 when the
// system does not say.
std::size_t OpenHandleCount();

// Threads of this process, and its memory mappings (POSIX: the lines of
// /proc/self/maps; a thread stack that nobody joined stays among them).
// 0 when the system does not say, as Windows does for the mappings, and
// for the mappings in a sanitizer build (its runtime maps memory of its own).
// A sanitizer's runtime may also start a thread of its own with the first
// thread the process starts.
std::size_t ThreadCount();
std::size_t MappingCount();
// Whether ThreadCount() counts the process's own threads alone: not on
// Windows, where the system starts helper threads of its own on demand and
// keeps them (Winsock's, Wine's); there a thread left behind shows by its
// handle (OpenHandleCount).
#if defined(_WIN32)
const bool kThreadCountIsOwn = false;
#else
const bool kThreadCountIsOwn = true;
#endif

// Gives the file at path to another user (nobody) when this process may:
// true on POSIX when run as root and it worked; false otherwise.
bool GiveToAnotherUser(const std::string& path);

// Creates a named pipe (FIFO) at path: true on POSIX when it was made;
// false on Windows, which has none in the file system.
bool MakeNamedPipe(const std::string& path);

// Opens the named pipe at path for reading without waiting for a writer:
// a descriptor, or -1 (on Windows always). ReadPipe takes what has been
// written so far, without waiting; ClosePipe closes the descriptor.
int OpenPipeReader(const std::string& path);
std::string ReadPipe(int reader);
void ClosePipe(int reader);

// Windows: starts a named pipe server of this process, waiting for a
// client, and gives its path (\\.\pipe\...); empty on POSIX, where
// MakeNamedPipe makes one in the file system. ClosePipeServer ends it.
std::string StartPipeServer(std::intptr_t* server);
void ClosePipeServer(std::intptr_t server);

// Listens on 127.0.0.1, on a free port, with the smallest accept queue
// (listen backlog 0). kInvalidSocket on failure.
plat::Socket ListenWithSmallestQueue(std::uint16_t* port);
// A socket bound to a free port of 127.0.0.1 that does not listen: a
// connect to the port is refused, and while the socket stays open no other
// socket takes the port (a port merely found free may be taken by another
// process meanwhile, or become a connect's own source port and connect it
// to itself). kInvalidSocket on failure.
plat::Socket RefusingPort(std::uint16_t* port);

// A stand-in for a debug-output monitor: creates what a monitor creates
// before it waits for lines (Windows: the shared buffer DBWIN_BUFFER and the
// event DBWIN_BUFFER_READY), until StopDebugOutputMonitor. False where no
// such monitor exists (POSIX) or the objects could not be made.
bool StartDebugOutputMonitor();
void StopDebugOutputMonitor();

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_TEST_OS_H_
