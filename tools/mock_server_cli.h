// The command line of zeffram-mock-server (tools/mock_server.h), as a
// function so that tests can run it in the same process. args[0] is the
// program name. Exit status: 0 success, 1 failure (the address cannot be
// had, a script cannot be read), 2 argument errors.
//
// Thread safety: one run at a time per process (it handles the stop
// signals).
#ifndef ZEFFRAM_TOOLS_MOCK_SERVER_CLI_H_
#define ZEFFRAM_TOOLS_MOCK_SERVER_CLI_H_

#include <ostream>
#include <string>
#include <vector>

namespace zf {
namespace tools {

int RunMockServerCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_MOCK_SERVER_CLI_H_
