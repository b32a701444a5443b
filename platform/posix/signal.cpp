// The wake-up signal on POSIX: an eventfd whose counter is non-zero while the
// signal is set, so that poll() and other event loops see it readable; and
// the stop request, which sets one from a SIGINT/SIGTERM handler.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/faults.h"
#include "platform/platform.h"

namespace zf {
namespace plat {
namespace {

int Descriptor(SignalHandle s) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(s)) - 1;
}

}  // namespace

// The handle is the descriptor plus one, so that descriptor 0 is not null.
SignalHandle SignalCreate() {
    if (Seam(FaultCall::kSignalCreate) != 0) return nullptr;
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return reinterpret_cast<SignalHandle>(static_cast<std::intptr_t>(fd) + 1);
}

void SignalSet(SignalHandle s) {
    const std::uint64_t one = 1;
    // Fails only when the counter would overflow, which leaves it set.
    while (write(Descriptor(s), &one, sizeof one) < 0 && errno == EINTR) {
    }
    ShakePoint();
}

// A read takes the whole counter at once; on a counter of 0 it fails with
// EAGAIN and leaves the signal as it was: not set.
void SignalReset(SignalHandle s) {
    ShakePoint();
    std::uint64_t count = 0;
    while (read(Descriptor(s), &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool SignalWait(SignalHandle s, std::uint32_t milliseconds) {
    ShakePoint();
    pollfd entry;
    entry.fd = Descriptor(s);
    entry.events = POLLIN;
    entry.revents = 0;
    const int timeout =
        milliseconds == kWaitForever ? -1 : static_cast<int>(milliseconds & 0x7FFFFFFFu);
    int r;
    while ((r = poll(&entry, 1, timeout)) < 0 && errno == EINTR) {
    }
    return r > 0 && (entry.revents & POLLIN) != 0;
}

std::intptr_t SignalNativeHandle(SignalHandle s) {
    return Descriptor(s);
}

void SignalClose(SignalHandle s) {
    close(Descriptor(s));
}

namespace {

// The descriptor the stop handler writes to; -1: none.
volatile sig_atomic_t gStopDescriptor = -1;

// Only write(2) here: it is async-signal-safe, and errno is restored.
extern "C" void OnStopRequest(int) {
    const int savedErrno = errno;
    const std::uint64_t one = 1;
    if (gStopDescriptor >= 0) {
        const ssize_t ignored = write(gStopDescriptor, &one, sizeof one);
        (void)ignored;
    }
    errno = savedErrno;
}

}  // namespace

bool SetStopRequestSignal(SignalHandle s) {
    struct sigaction action;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = s != nullptr ? OnStopRequest : SIG_DFL;
    if (s != nullptr) gStopDescriptor = Descriptor(s);
    const bool ok =
        sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
    if (s == nullptr) gStopDescriptor = -1;
    return ok;
}

}  // namespace plat
}  // namespace zf
