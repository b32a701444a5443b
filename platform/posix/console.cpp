// The terminal on standard input and its echo, on POSIX.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zf {
namespace plat {
namespace {

// While the echo is off, a signal that ends the process (Ctrl+C, Ctrl+\,
// a closed terminal, kill) first puts the terminal back as it was: shells
// such as dash do not restore it.
const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction gPrevious[sizeof kEndingSignals / sizeof kEndingSignals[0]];
termios gSaved;

void RestoreAndReraise(int signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
    for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
        if (kEndingSignals[i] == signal) sigaction(signal, &gPrevious[i], nullptr);
    }
    raise(signal);
}

}  // namespace

bool SetInputEcho(bool echo) {
    termios mode{};
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    const std::size_t n = sizeof kEndingSignals / sizeof kEndingSignals[0];
    if (echo) {
        mode.c_lflag |= ECHO;
        const bool ok = tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
        for (std::size_t i = 0; i < n; ++i) sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
        return ok;
    }
    gSaved = mode;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = RestoreAndReraise;
    for (std::size_t i = 0; i < n; ++i) sigaction(kEndingSignals[i], &action, &gPrevious[i]);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    return tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
}

bool InputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

}  // namespace plat
}  // namespace zf
