/*
 * Turns the words of a command line into queued requests, using the request table for names,
 * argument kinds and usage texts. ParseCliRequests comes first and keeps a secret argument only as
 * the word that says where to read it. ResolveSecretArgs then fills in those texts; a request's
 * queue function must not run before that, as it would pass empty secrets. WipeArgs clears the
 * texts and sources at the end.
 */
#include "tools/cli_requests.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tools/secret.h"
#include "tools/text.h"

namespace zf {
namespace tools {
namespace {

const char* KindName(ParamKind kind) {
    switch (kind) {
        case ParamKind::kU8:
            return "an integer 0..255";
        case ParamKind::kU16:
            return "an integer 0..65535";
        case ParamKind::kU32:
            return "an integer 0..4294967295";
        case ParamKind::kI32:
            return "an integer -2147483648..2147483647";
        case ParamKind::kI64:
            return "a 64-bit signed integer";
        case ParamKind::kText:
            break;
    }
    return "a text";
}

// The value is stored as 64 bits in two's complement: "-1" for kI32 becomes 0xFFFFFFFFFFFFFFFF,
// and the table's I32 turns the low 32 bits back into -1.
bool ParseNumber(const std::string& word, ParamKind kind, std::uint64_t* value) {
    struct Range {
        long long low;
        unsigned long long high;
    };
    Range r{0, 0xFF};
    switch (kind) {
        case ParamKind::kU8:
            break;
        case ParamKind::kU16:
            r = {0, 0xFFFF};
            break;
        case ParamKind::kU32:
            r = {0, 0xFFFFFFFFull};
            break;
        case ParamKind::kI32:
            r = {std::numeric_limits<std::int32_t>::min(), 0x7FFFFFFFull};
            break;
        case ParamKind::kI64:
            r = {std::numeric_limits<long long>::min(), 0x7FFFFFFFFFFFFFFFull};
            break;
        case ParamKind::kText:
            return false;
    }
    // The C functions below skip leading spaces and take a plus sign; both are refused here.
    if (word.empty() || std::isspace(static_cast<unsigned char>(word[0])) || word[0] == '+') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    // A word with a minus cannot exceed the upper bound, so only the lower one is checked: "-1"
    // fails for kU8, whose low is 0. It must not reach strtoull, which would wrap it to a large
    // positive number.
    if (word[0] == '-') {
        const long long v = std::strtoll(word.c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || v < r.low) return false;
        *value = static_cast<std::uint64_t>(v);
        return true;
    }
    const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > r.high) return false;
    *value = v;
    return true;
}

// text in lines of at most width columns, each starting with indent.
std::string Wrapped(const std::string& text, const std::string& indent, std::size_t width) {
    std::string out;
    std::string line = indent;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The first test is true once the line holds a word. A word wider than the width thus gets
        // a line of its own, with no empty line before it.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = indent;
        }
        if (line.size() > indent.size()) line += ' ';
        line += word;
        start = end + 1;
    }
    return out + line + "\n";
}

}  // namespace

std::string CliName(const char* method) {
    std::string name;
    for (const char* p = method; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isupper(c)) {
            if (p != method) name += '-';
            name += static_cast<char>(std::tolower(c));
        } else {
            name += static_cast<char>(c);
        }
    }
    return name;
}

const CliRequest* FindCliRequest(const std::string& name) {
    for (const CliRequest& request : CliRequests()) {
        // The null test comes first because comparing a std::string with a null pointer is
        // undefined.
        if (name == request.name || (request.alias != nullptr && name == request.alias)) {
            return &request;
        }
    }
    return nullptr;
}

std::string CliUsage(const CliRequest& request) {
    std::string usage = request.name;
    for (const Param& param : request.params) usage += std::string(" ") + param.name;
    return usage;
}

std::uint16_t CliRequestCode(const CliRequest& request) {
    return request.code;
}

std::string CliRequestHelp() {
    std::string text = "Requests:\n";
    for (const CliRequest& r : CliRequests()) {
        std::string line = "  " + CliUsage(r);
        // Pads the usage to 58 columns so that the codes line up; a longer one still gets one
        // space, so 60 characters become 61.
        line.resize(std::max<std::size_t>(line.size() + 1, 58), ' ');
        char code[16];
        std::snprintf(code, sizeof code, "[0x%04X]", r.code);
        text += line + code + "\n" + Wrapped(r.doc, "      ", 80);
    }
    std::string aliases;
    std::string secrets;
    for (const CliRequest& r : CliRequests()) {
        if (r.alias != nullptr) aliases += std::string(" ") + r.alias + "=" + r.name;
        for (const Param& p : r.params) {
            if (p.secret) secrets += std::string(" ") + r.name + ":" + p.name;
        }
    }
    return text + "Earlier names, still accepted:" + aliases + "\nSecret arguments:" + secrets +
           "\n";
}

bool ParseCliRequests(const std::vector<std::string>& words, std::vector<QueuedRequest>* out,
                      std::string* error) {
    // Nothing separates the requests: each takes as many words as it has parameters, and the next
    // word must be a name again. "logout 7 get_client_ver" gives logout with 7, then
    // get_client_ver with no arguments. On failure the requests parsed earlier stay in *out.
    for (std::size_t i = 0; i < words.size();) {
        const CliRequest* request = FindCliRequest(words[i]);
        if (request == nullptr) {
            *error = "unknown request '" + words[i] + "'";
            if (!words[i].empty() && words[i][0] == '-') {
                *error += " (the options go before HOST:PORT)";
            }
            return false;
        }
        ++i;
        QueuedRequest queued{request, {}};
        for (const Param& param : request->params) {
            if (i >= words.size()) {
                *error = std::string(request->name) + " needs " +
                         std::to_string(request->params.size()) +
                         " arguments: " + CliUsage(*request);
                return false;
            }
            const std::string& word = words[i++];
            ArgValue value;
            // Tested before the kind: a secret is declared as kText too, but its word is kept as a
            // source and not taken as the text.
            if (param.secret) {
                value.source = word;
            } else if (param.kind == ParamKind::kText) {
                value.text = WidenSystemText(word);
            } else if (!ParseNumber(word, param.kind, &value.number)) {
                *error = std::string(request->name) + ": " + param.name + " must be " +
                         KindName(param.kind) + ", not '" + word + "' (" + CliUsage(*request) + ")";
                return false;
            }
            value.shown = param.secret ? "***" : word;
            queued.args.push_back(std::move(value));
        }
        out->push_back(std::move(queued));
    }
    return true;
}

int ResolveSecretArgs(std::vector<QueuedRequest>* requests, std::ostream& prompt,
                      std::string* error) {
    for (QueuedRequest& r : *requests) {
        // args[i] belongs to params[i], since ParseCliRequests adds one argument per parameter.
        for (std::size_t i = 0; i < r.args.size(); ++i) {
            const Param& param = r.request->params[i];
            if (!param.secret) continue;
            std::string value;
            const int status =
                ResolveSecret(r.args[i].source, std::string(r.request->name) + " " + param.name,
                              prompt, &value, error);
            // Secrets read before a failure stay in their arguments until WipeArgs runs.
            if (status != 0) return status;
            r.args[i].text = WidenSystemText(value);
            Wipe(&value);
            Wipe(&r.args[i].source);
        }
    }
    return 0;
}

void WipeArgs(std::vector<QueuedRequest>* requests) {
    for (QueuedRequest& r : *requests) {
        // Ordinary texts are wiped along with the secrets; shown is left, so a request can still
        // be printed.
        for (ArgValue& a : r.args) {
            Wipe(&a.text);
            Wipe(&a.source);
        }
    }
}

}  // namespace tools
}  // namespace zf
