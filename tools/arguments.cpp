/*
 * Builds the command-line layer on top of CLI11: parsing, version text, integer checks, and error
 * messages that suggest a near spelling. Parse runs the library's parser and turns its exceptions
 * into printed text and an exit code, with failures going through UsageError. SplitOptions sorts
 * words against an app's options without parsing them, and draws its suggestions from DidYouMean,
 * which wraps Nearest and its edit distance. The functions keep no state between calls; results go
 * to the return value, the caller's pointers, the app or the given streams.
 */
#include "tools/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "zeffram/zeffram.h"

namespace zf {
namespace tools {
namespace {

// Levenshtein distance held in one row: before pass i, row[j] is the cost of turning the first i -
// 1 characters of a into the first j of b. A swap of neighbours counts as two edits, so "wiat" to
// "wait" gives 2.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            // Saves the value just overwritten, which the next column needs as its upper-left
            // neighbour.
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A lone "-" and negative numbers such as "-5" count as plain arguments, not options.
bool IsOptionWord(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

// Every name app's options answer to, "--wait" and "-q".
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : option->get_snames()) names.push_back("-" + n);
    }
    return names;
}

}  // namespace

void AddVersionFlag(CLI::App* app) {
    std::string text = app->get_name() + " " ZEFFRAM_VERSION_STRING;
    // Asked at run time, so a library that differs from the header compiled in shows up in the
    // text.
    const std::string loaded = GetZefframVersion(nullptr, nullptr, nullptr);
    if (loaded != ZEFFRAM_VERSION_STRING) text += " (library " + loaded + ")";
    app->set_version_flag("--version", text, "print the version and exit");
}

int UsageError(const std::string& message, const CLI::App& app, std::ostream& err) {
    std::string command = app.get_name();
    for (const CLI::App* p = app.get_parent(); p != nullptr; p = p->get_parent()) {
        command = p->get_name() + " " + command;
    }
    err << "error: " << message << "\ntry '" << command << " --help'\n";
    return kUsageError;
}

std::string Nearest(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best, prefixed;
    // Starting at 3 admits at most two edits; on a tie the earlier candidate stays.
    std::size_t bestDistance = 3, prefixes = 0;
    for (const std::string& c : candidates) {
        const std::size_t d = EditDistance(word, c);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
        // Catches abbreviations too far away in edits: "st" is four edits from "status" but begins
        // it. A prefix shared by two candidates, or a candidate listed twice, yields no
        // suggestion.
        if (word.size() >= 2 && c.compare(0, word.size(), word) == 0) {
            ++prefixes;
            prefixed = c;
        }
    }
    // Two edits turn any short word into another: only where the word is
    // longer than what was changed.
    if (!best.empty() && bestDistance < word.size()) return best;
    return prefixes == 1 ? prefixed : std::string();
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string near = Nearest(word, candidates);
    return near.empty() ? std::string() : " (did you mean " + near + "?)";
}

// An empty result means the text is accepted. The digit test comes first because strtoull would
// also take blanks and a sign, wrapping "-1" to a huge value; errno catches numbers too large for
// the type.
CLI::Validator IntegerIn(std::uint64_t low, std::uint64_t high) {
    return CLI::Validator(
        [low, high](std::string& text) {
            errno = 0;
            char* end = nullptr;
            const bool digits =
                !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            const unsigned long long value = digits ? std::strtoull(text.c_str(), &end, 10) : 0;
            if (digits && errno == 0 && value >= low && value <= high) return std::string();
            return "'" + text + "' is not an integer " + std::to_string(low) + ".." +
                   std::to_string(high);
        },
        "");
}

// Appends to both lists without clearing them; on failure they keep the words sorted so far.
bool SplitOptions(const CLI::App& app, const std::vector<std::string>& words,
                  std::vector<std::string>* options, std::vector<std::string>* others,
                  std::string* error) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            others->insert(others->end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           words.end());
            return true;
        }
        if (!IsOptionWord(word)) {
            others->push_back(word);
            continue;
        }
        const std::string name = word.substr(0, word.find('='));
        const CLI::Option* option = app.get_option_no_throw(name);
        const bool help = name == "-h" || name == "--help" || name == "--help-all";
        if (option == nullptr && !help && name != "--version") {
            *error = "unknown option '" + name + "'" + DidYouMean(name, OptionNames(app));
            return false;
        }
        options->push_back(word);
        // A separate value must travel with its option: if --wait needs one, "--wait 5 job" puts
        // "--wait" and "5" in options and "job" in others. "--wait=5" already carries its value,
        // so name differs from word and nothing more is taken.
        if (option != nullptr && option->get_items_expected_min() > 0 && name == word &&
            i + 1 < words.size()) {
            options->push_back(words[++i]);
        }
    }
    return true;
}

// Returns -1 when parsing succeeded and the caller should go on, otherwise the exit code. args
// must begin with the program name, which CLI11 skips; argv borrows its strings from args.
int Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
          std::ostream& err) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    // The subcommand whose words failed, for the pointer to its help.
    const auto failed = [&app]() -> const CLI::App& {
        const CLI::App* last = &app;
        for (const CLI::App* sub : app.get_subcommands()) last = sub;
        return *last;
    };
    // The specific handlers must precede ParseError, the base class of them all, or help and
    // version requests would be reported as usage errors.
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return 0;
    } catch (const CLI::ExtrasError& e) {
        // "The following arguments were not expected" names them all; the
        // first is the one to mend.
        std::string first = e.what();
        const std::size_t colon = first.find(": ");
        if (colon != std::string::npos) first = first.substr(colon + 2);
        first = first.substr(0, first.find(' '));
        return UsageError(
            (IsOptionWord(first) ? "unknown option '" : "unexpected argument '") + first + "'",
            failed(), err);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what(), failed(), err);
    }
    return -1;
}

}  // namespace tools
}  // namespace zf
