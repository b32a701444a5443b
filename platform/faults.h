// Fault injection at the platform seam, for tests: "the Nth call of X from
// now on fails with E". Built into the platform layer with the shaker
// (ZEFFRAM_SHAKER); in other builds ArmFault returns false and nothing is
// ever injected. Nothing of it is exported from the shared library: the
// suites that use it link the static archive.
//
// An armed fault counts the calls of its kind made on the arming thread and
// on the threads that threads in that scope start with ThreadCreate after the
// arming (the library's daemon and heartbeat threads), and no other: the test
// fixtures' own threads (std::thread) go on undisturbed. The failing call
// reports E as a failing call of its kind does: -1 with LastSocketError() E
// for the socket calls, null for a creation. It does nothing else, except
// for the close, which releases the socket first, as a failed closesocket or
// close(2) does.
//
// Thread safety: any thread may arm, clear and count, but one test at a time
// uses faults.
#ifndef ZEFFRAM_PLATFORM_FAULTS_H_
#define ZEFFRAM_PLATFORM_FAULTS_H_

#include <cstdint>

#include "platform/shake.h"

namespace zf {
namespace plat {

enum class FaultCall : int {
    kSocket,        // TcpSocket, TcpSocketFor
    kConnect,       // SocketConnect, SocketConnectStart, SocketConnectStartTo
    kConnectWait,   // SocketConnectWait (the connect's outcome)
    kSend,          // SocketSend
    kRecv,          // SocketRecv
    kPeek,          // SocketPeek
    kSetOption,     // SocketSetNonBlocking, SocketSetNoDelay, SocketSet*Buffer
    kShutdown,      // SocketShutdownBoth, SocketShutdownSend
    kClose,         // SocketClose
    kWait,          // WaitSocket, WaitSocketOrSignal, PollSockets
    kThreadCreate,  // ThreadCreate
    kEventCreate,   // EventCreate
    kSignalCreate,  // SignalCreate
    kMutexCreate,   // MutexCreate
    kPages,         // PagesAllocate
    kCount
};

// Arms one fault: the nth call (1: the next) of kind `call` in scope fails
// with `error` (a Winsock number; ignored for the creations). Replaces the
// fault armed before, and starts a new scope with the calling thread. False
// when the build has no fault injection.
bool ArmFault(FaultCall call, std::uint32_t nth, int error);
// Disarms; calls in scope are no longer counted.
void ClearFaults();
// Whether the armed fault has been injected.
bool FaultInjected();

#if defined(ZEFFRAM_SHAKER)
namespace shake {
extern std::atomic<bool> gFaultArmed;
// The slow path of Seam: counts the call when in scope; returns the error
// to inject, or 0.
int FaultFor(FaultCall call);
}  // namespace shake

// A platform call's point: shakes, then returns the error to inject (0: go
// on with the real call).
inline int Seam(FaultCall call) {
    ShakePoint();
    return shake::gFaultArmed.load(std::memory_order_relaxed) ? shake::FaultFor(call) : 0;
}
#else
inline int Seam(FaultCall) {
    return 0;
}
#endif

}  // namespace plat
}  // namespace zf

#endif  // ZEFFRAM_PLATFORM_FAULTS_H_
