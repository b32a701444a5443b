// The echo of a terminal on standard input, on POSIX.
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zf {
namespace plat {

bool SetInputEcho(bool echo) {
    termios mode{};
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    if (echo) {
        mode.c_lflag |= ECHO;
    } else {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        mode.c_lflag |= ECHONL;  // the Enter key still moves to the next line
    }
    return tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
}

}  // namespace plat
}  // namespace zf
