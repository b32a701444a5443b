// The connection's options as zeffram-cli takes them: one flag of connect
// each (--pacing NAME, --address-racing, --connect-timeout MS,
// --heartbeat-interval MS), and ":set NAME VALUE" in the interactive mode.
// The table (CliOptions) is generated from connection/options.json; the SOCKS
// proxy has flags of its own (--socks4, --socks5, --user, --password).
//
// Thread safety: the table is constant; applying an option follows the
// option's own thread rule.
#ifndef ZEFFRAM_TOOLS_CLI_OPTIONS_H_
#define ZEFFRAM_TOOLS_CLI_OPTIONS_H_

#include <CLI/CLI.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zeffram/zeffram.h"

namespace zf {
namespace tools {

// What a value is: a name of values, a flag, milliseconds in low..high, or
// milliseconds or "off".
enum class OptionKind { kEnum, kBool, kMilliseconds, kInterval };

struct CliOption {
    const char* name;   // as in the description: "connect_timeout"
    const char* flags;  // CLI11's spelling: "--connect-timeout"
    const char* typeName;
    const char* help;
    OptionKind kind;
    std::vector<const char*> values;  // kEnum: the names, in value order
    std::uint64_t low, high;          // kMilliseconds, kInterval
    bool now;                         // takes effect on an open connection
    // value: the number (an enum's value, 0/1, milliseconds); off for an
    // interval switched off. False when the library refused it.
    bool (*apply)(CNetConnection& connection, std::uint64_t value, bool off);
};

// The options of the generated table, in the description's order.
const std::vector<CliOption>& CliOptions();

// Adds one option of app per table entry, storing what is given in *given
// (by the option's name; a flag as "on").
void AddOptionFlags(CLI::App* app, std::map<std::string, std::string>* given);

// Applies the option named name with the text value ("throughput", "5000",
// "on", "off"). False with the reason in *error (an unknown name or value,
// a number out of range, the library's refusal).
bool ApplyOption(CNetConnection& connection, const std::string& name, const std::string& value,
                 std::string* error);

// Whether ApplyOption would take the name and value (the library may still
// refuse it); false with the reason in *error.
bool CheckOption(const std::string& name, const std::string& value, std::string* error);

// Whether the option takes effect on an open connection (else at the next
// connect); false for an unknown name.
bool OptionTakesEffectNow(const std::string& name);

// The lines of the interactive mode's help for ":set".
std::string OptionHelp();

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_CLI_OPTIONS_H_
