/*
 * Finds the value of a secret argument from the form it is written in, and overwrites secrets in
 * memory. ResolveSecret tries the prompt, env:, file: and pass: in turn, then refuses what looks
 * like a mistyped prefix, and only then takes the word itself; a new prefix must be handled before
 * that refusal. ReadSecretFile serves the file: form, and both overloads of Wipe end in WipeBytes
 * through one template.
 */
#include "tools/secret.h"

#include <cstdlib>
#include <iostream>

#include "platform/platform.h"
#include "tools/arguments.h"
#include "tools/input.h"

namespace zf {
namespace tools {
namespace {

// A secret file holds one line; anything longer is not one.
const std::size_t kMaxSecretFileBytes = 64 * 1024;
// Letters before a colon that look like a mistyped source rather than a
// secret ("evn:NAME", "flie:PATH").
const std::size_t kLongestPrefix = 8;

// rest is written only on a match, and is empty when nothing follows the prefix, as with a bare
// pass: argument.
bool StartsWith(const std::string& text, const char* prefix, std::string* rest) {
    const std::string p(prefix);
    if (text.compare(0, p.size(), p) != 0) return false;
    *rest = text.substr(p.size());
    return true;
}

void DropLineEnd(std::string* text) {
    if (!text->empty() && text->back() == '\r') text->pop_back();
}

template <typename Text>
void WipeText(Text* text) {
    // The size is counted in characters, hence the factor for wide text. Wiping must come before
    // clear(), which sets the size to 0.
    WipeBytes(&(*text)[0], text->size() * sizeof(typename Text::value_type));
    text->clear();
}

}  // namespace

const char kSecretFormsHelp[] =
    "'-' asks for it without echo, env:NAME reads the environment variable NAME,\n"
    "file:PATH the first line of the file PATH, pass:TEXT is TEXT. An empty secret\n"
    "needs pass: (an empty line, variable or file is refused), and another prefix\n"
    "(letters and a colon) is refused as a mistake. Any other word is the secret\n"
    "itself, but the command line is visible to other users of this machine (ps),\n"
    "so prefer the other forms.";

bool ReadSecretFile(const std::string& path, std::string* value, std::string* error) {
    std::string text;
    if (!ReadSmallFile(path, kMaxSecretFileBytes, &text, error)) return false;
    const std::size_t end = text.find('\n');
    value->assign(text, 0, end == std::string::npos ? text.size() : end);
    // text holds the whole file, not just its first line, so it is wiped once the line has been
    // copied out.
    Wipe(&text);
    DropLineEnd(value);
    return true;
}

int ResolveSecret(const std::string& source, const std::string& what, std::ostream& prompt,
                  std::string* value, std::string* error) {
    const char kEmptyHint[] = " (for an empty secret, give pass: with nothing after it)";
    std::string rest;
    if (source == "-") {
        prompt << what << ": " << std::flush;
        const bool hidden = plat::SetInputEcho(false);
        // Room for any typed secret, so that growing leaves no copy behind.
        value->reserve(4096);
        // getline fails only if the input ends before any character; a last line without a line
        // feed still counts as typed. The result is kept so that echo is restored before any
        // return.
        const bool read = static_cast<bool>(std::getline(std::cin, *value));
        // Echo is turned back on only if the call above reported turning it off.
        if (hidden) plat::SetInputEcho(true);
        prompt << "\n";  // the line end was not echoed either
        DropLineEnd(value);
        if (!read) {
            *error = what + ": the input ended at the prompt; type it at a terminal, or give " +
                     "env:NAME, file:PATH or pass:TEXT";
            return 2;
        }
        if (value->empty()) {
            *error = what + ": nothing was typed" + kEmptyHint;
            return 2;
        }
        return 0;
    }
    if (StartsWith(source, "env:", &rest)) {
        const char* found = std::getenv(rest.c_str());
        if (found == nullptr) {
            *error = what + ": the environment variable " + rest + " is not set";
            return 2;
        }
        *value = found;
        if (value->empty()) {
            *error = what + ": the environment variable " + rest + " is empty" + kEmptyHint;
            return 2;
        }
        return 0;
    }
    if (StartsWith(source, "file:", &rest)) {
        if (!ReadSecretFile(rest, value, error)) {
            *error = what + ": " + *error;
            return 1;
        }
        if (value->empty()) {
            *error = what + ": the first line of " + rest + " is empty" + kEmptyHint;
            return 2;
        }
        return 0;
    }
    if (StartsWith(source, "pass:", value)) return 0;
    // A mistyped prefix must not become the secret.
    const std::size_t colon = source.find(':');
    // The first character that is not a letter must be the colon itself. "evn:NAME" has it at 3
    // and is refused; "a1:x" has a digit first, and "passwords:x" has its colon at 9, past the
    // limit, so both are taken as secrets. The message quotes only the prefix, never the text
    // after it.
    if (colon != std::string::npos && colon != 0 && colon <= kLongestPrefix &&
        source.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") == colon) {
        const std::string prefix = source.substr(0, colon + 1);
        *error = what + ": unknown source '" + prefix + "'" +
                 DidYouMean(prefix, {"env:", "file:", "pass:"}) +
                 "; give -, env:NAME, file:PATH or pass:TEXT (pass: also for a secret that "
                 "begins with a word and a colon)";
        return 2;
    }
    *value = source;
    return 0;
}

void WipeBytes(void* bytes, std::size_t n) {
    // Writes through volatile must be carried out; plain stores to memory about to be released
    // could be optimised away.
    volatile unsigned char* p = static_cast<unsigned char*>(bytes);
    for (std::size_t i = 0; i < n; ++i) p[i] = 0;
}

void Wipe(std::string* text) {
    WipeText(text);
}

void Wipe(zwstring* text) {
    WipeText(text);
}

}  // namespace tools
}  // namespace zf
