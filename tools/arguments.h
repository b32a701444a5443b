// The command-line handling both programs share (zeffram-cli and
// zeffram-mock-server): the --version flag, parsing with CLI11 into exit
// statuses, and the one form of an argument error.
//
// Exit statuses: 0 success, 1 failure, kUsageError for argument errors.
//
// Thread safety: no state of its own.
#ifndef ZEFFRAM_TOOLS_ARGUMENTS_H_
#define ZEFFRAM_TOOLS_ARGUMENTS_H_

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace zf {
namespace tools {

const int kUsageError = 2;

// "zeffram-cli 0.2.0", and the loaded library's version when it differs.
void AddVersionFlag(CLI::App* app);

// Prints the argument error and returns kUsageError.
int UsageError(const std::string& message, const CLI::App& app, std::ostream& err);

// Parses args (args[0] the program name) with app; -1 when parsing
// succeeded, else the exit status (0 after --help or --version).
int Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
          std::ostream& err);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_ARGUMENTS_H_
