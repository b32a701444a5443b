// The command-line handling both programs share (zeffram-cli and
// zeffram-mock-server): options anywhere among the other words, the one
// form of an argument error (one line, then where the help is), "did you
// mean" for a mistyped word, numbers checked with messages that name the
// option and the value, the --version flag.
//
// Exit statuses: 0 success, 1 failure, kUsageError for argument errors.
//
// Thread safety: no state of its own.
#ifndef ZEFFRAM_TOOLS_ARGUMENTS_H_
#define ZEFFRAM_TOOLS_ARGUMENTS_H_

#include <CLI/CLI.hpp>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zf {
namespace tools {

const int kUsageError = 2;

// "zeffram-cli 0.2.0", and the loaded library's version when it differs.
void AddVersionFlag(CLI::App* app);

// "error: MESSAGE" and "try 'zeffram-cli connect --help'" (the command of
// app); returns kUsageError.
int UsageError(const std::string& message, const CLI::App& app, std::ostream& err);

// The candidate nearest to word (at most two edits, or word a prefix of
// exactly one), or empty when none is near.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);
// " (did you mean NAME?)" for Nearest, or empty.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

// An integer in low..high, for an option; a bad value is reported as
// "--port: '7001x' is not an integer 0..65535".
CLI::Validator IntegerIn(std::uint64_t low, std::uint64_t high);

// Sorts words into the options of app with their values (--name VALUE,
// --name=VALUE, flags) and the other words, wherever they stand. "--" ends
// the options; "-" and negative numbers are not options. False with an
// "unknown option" message (with "did you mean") in *error.
bool SplitOptions(const CLI::App& app, const std::vector<std::string>& words,
                  std::vector<std::string>* options, std::vector<std::string>* others,
                  std::string* error);

// Parses args (args[0] the program name) with app; -1 when parsing
// succeeded, else the exit status (0 after --help or --version).
int Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
          std::ostream& err);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_ARGUMENTS_H_
