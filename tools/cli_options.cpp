/*
 * Turns an option's name and text value into a call on the connection, driven by the table behind
 * CliOptions. Parse does the shared work: it finds the entry, reads the text according to the
 * entry's kind and yields a number and an off flag, or an error. CheckOption stops there, while
 * ApplyOption hands both results to the entry's apply function. AddOptionFlags only records texts
 * in a map and checks none of them, so they still have to go through one of these two.
 */
#include "tools/cli_options.h"

#include <cerrno>
#include <cstdlib>

#include "tools/arguments.h"

namespace zf {
namespace tools {
namespace {

const CliOption* Find(const std::string& name) {
    for (const CliOption& option : CliOptions()) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

bool ParseNumber(const std::string& text, std::uint64_t low, std::uint64_t high,
                 std::uint64_t* value) {
    // strtoull would skip leading spaces and take a sign, turning "-1" into a huge number, so the
    // first character has to be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 reads "0x1388" as 5000 and a leading 0 as octal, so "010" is 8.
    const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || number < low || number > high) return false;
    *value = number;
    return true;
}

// The option and the value of name and text; null with the reason in *error.
const CliOption* Parse(const std::string& name, const std::string& text, std::uint64_t* number,
                       bool* off, std::string* error) {
    const CliOption* option = Find(name);
    if (option == nullptr) {
        std::vector<std::string> names;
        for (const CliOption& o : CliOptions()) names.push_back(o.name);
        *error = "no option '" + name + "'" + DidYouMean(name, names);
        return nullptr;
    }
    *number = 0;
    *off = false;
    bool parsed = false;
    switch (option->kind) {
        case OptionKind::kEnum:
            for (std::size_t i = 0; i < option->values.size() && !parsed; ++i) {
                // The index of the name is the value passed on, so "throughput" at index 1 gives
                // 1; the order of values must match the enum that apply casts to. The loop ends on
                // a match before a later index can be stored.
                parsed = text == option->values[i];
                *number = i;
            }
            break;
        case OptionKind::kBool:
            parsed = text == "on" || text == "off";
            *number = text == "on" ? 1 : 0;
            break;
        case OptionKind::kInterval:
            *off = text == "off";
            // "off" skips the range check and leaves the number at 0.
            parsed = *off || ParseNumber(text, option->low, option->high, number);
            break;
        case OptionKind::kMilliseconds:
            parsed = ParseNumber(text, option->low, option->high, number);
            break;
    }
    if (!parsed) {
        *error = name + ": '" + text + "' is not " + option->typeName;
        if (option->kind == OptionKind::kMilliseconds || option->kind == OptionKind::kInterval) {
            *error +=
                " (" + std::to_string(option->low) + ".." + std::to_string(option->high) + ")";
        }
        return nullptr;
    }
    return option;
}

}  // namespace

void AddOptionFlags(CLI::App* app, std::map<std::string, std::string>* given) {
    for (const CliOption& option : CliOptions()) {
        const std::string name = option.name;
        if (option.kind == OptionKind::kBool) {
            // The callback runs when the app parses its arguments, after this loop, so it holds
            // its own copy of the name, and the map must still exist then.
            app->add_flag_callback(
                option.flags, [given, name]() { (*given)[name] = "on"; }, option.help);
            continue;
        }
        app->add_option_function<std::string>(
               option.flags, [given, name](const std::string& value) { (*given)[name] = value; },
               option.help)
            ->type_name(option.typeName);
    }
}

bool CheckOption(const std::string& name, const std::string& value, std::string* error) {
    std::uint64_t number;
    bool off;
    return Parse(name, value, &number, &off, error) != nullptr;
}

bool ApplyOption(CNetConnection& connection, const std::string& name, const std::string& value,
                 std::string* error) {
    std::uint64_t number;
    bool off;
    const CliOption* option = Parse(name, value, &number, &off, error);
    if (option == nullptr) return false;
    if (!option->apply(connection, number, off)) {
        *error = name + ": the library refused '" + value + "'";
        return false;
    }
    return true;
}

bool OptionTakesEffectNow(const std::string& name) {
    const CliOption* option = Find(name);
    return option != nullptr && option->now;
}

std::string OptionHelp() {
    std::string text =
        ":set NAME VALUE sets an option (those not marked 'now' take effect at the "
        "next connect):";
    for (const CliOption& option : CliOptions()) {
        text += "\n  :set " + std::string(option.name) + " " + option.typeName +
                (option.now ? " (now)" : "");
    }
    return text;
}

}  // namespace tools
}  // namespace zf
