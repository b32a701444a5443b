// The command-line client as a function, so that tests can run it in the
// same process: connect, decode and demo. args[0] is the program name.
// Exit status: 0 success, 1 failure (connection, traffic, a demo check),
// 2 argument errors.
//
// Thread safety: one run at a time per process (the library's start-up and
// traffic log are process-wide).
#ifndef ZEFFRAM_TOOLS_CLI_H_
#define ZEFFRAM_TOOLS_CLI_H_

#include <ostream>
#include <string>
#include <vector>

#include "tools/client_session.h"
#include "tools/console.h"

namespace zf {
namespace tools {

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Why InitZeffram could not open the traffic log at path, from its errno,
// in words: "cannot open the traffic log PATH: REASON".
std::string LogOpenFailure(const std::string& path, int why);

struct DemoOptions {
    ProxySettings proxy;
    // Empty: a file in a new private temporary directory, removed at the end
    // unless keepLog is set or the demo failed.
    std::string logPath;
    bool keepLog = false;
};

// The demo: the mock lobby server on a free loopback port in this process,
// a scripted session through the library, and the decoding of its own
// traffic log. 0 when every request was seen by the server and answered,
// and the log holds them all with their digests redacted.
int RunDemo(const DemoOptions& options, Console& console);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_CLI_H_
