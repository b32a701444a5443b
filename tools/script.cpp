/*
 * Turns script text into a list of rules and builds the default answer payload. ParseScript takes
 * the text line by line: SplitWords cuts a line into words, ParseRule reads them from left to
 * right into a fresh ScriptRule, and ParseItem appends the payload items of a send action to it. A
 * problem travels up as a message without a position; ParseScript adds the line number and stops
 * there. DefaultReplyPayload stands apart from parsing but shares the byte writers Append and
 * AppendText.
 */
#include "tools/script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "protocol/catalogue.h"
#include "protocol/frames.h"

namespace zf {
namespace tools {
namespace {

// Splits a line into words at blanks. A double-quoted stretch belongs to its
// word; inside it a backslash takes the next character as it is. A '#'
// outside quotes ends the line.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
    std::string word;
    // inWord is kept apart from word, so that a pair of quotes with nothing between them still
    // counts as a word. text:"a b" comes out as the single word text:a b, without its quotes.
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A backslash at the very end of the line has nothing to take; it is kept as text and
            // the line fails as unterminated.
            if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '#') break;
        // '\r' counts as a blank, so a line that ends in CRLF leaves no stray character on its
        // last word.
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words->push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = true;
        } else {
            word += c;
        }
    }
    if (quoted) {
        *error = "unterminated quote";
        return false;
    }
    if (inWord) words->push_back(word);
    return true;
}

// Decimal or 0x-hexadecimal, within [low, high].
bool ParseInteger(const std::string& text, long long low, unsigned long long high,
                  std::uint64_t* value) {
    if (text.empty()) return false;
    // The conversions set errno on overflow but do not clear it, so a stale value would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    // Negative text needs no check against high. It is stored in two's complement: for i32:-1 all
    // 64 bits are set and Append writes the low four bytes, FF FF FF FF. strtoull would accept the
    // minus sign and wrap.
    if (text[0] == '-') {
        const long long v = std::strtoll(text.c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || v < low) return false;
        *value = static_cast<std::uint64_t>(v);
        return true;
    }
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > high) return false;
    *value = v;
    return true;
}

// A request named by catalogue method or by code.
bool ParseCode(const std::string& text, std::uint16_t* code) {
    // A name must match exactly, case included. Other text is tried as a number, which need not be
    // in the catalogue.
    for (const req::Command& command : req::kCatalogue) {
        if (text == command.method) {
            *code = command.code;
            return true;
        }
    }
    std::uint64_t v = 0;
    if (!ParseInteger(text, 0, 0xFFFF, &v)) return false;
    *code = static_cast<std::uint16_t>(v);
    return true;
}

// Lowest byte first: 0x0102 with width 2 gives 02 01. width must not exceed 8, the size of value.
void Append(Bytes* out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

bool AppendText(Bytes* out, const std::string& text) {
    // The count in front has 16 bits and could not hold a larger size. Refusing before the first
    // Append leaves out unchanged.
    if (text.size() > 0xFFFF) return false;
    Append(out, text.size(), 2);
    out->insert(out->end(), text.begin(), text.end());
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseItem(const std::string& item, Bytes* out, std::string* error) {
    const std::size_t colon = item.find(':');
    const std::string type = item.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : item.substr(colon + 1);
    struct IntegerType {
        const char* name;
        std::size_t width;
        long long low;
        unsigned long long high;
    };
    static const IntegerType kIntegers[] = {
        {"u8", 1, 0, 0xFF},
        {"u16", 2, 0, 0xFFFF},
        {"u32", 4, 0, 0xFFFFFFFFull},
        {"i32", 4, std::numeric_limits<std::int32_t>::min(), 0x7FFFFFFFull},
        {"i64", 8, std::numeric_limits<long long>::min(), 0x7FFFFFFFFFFFFFFFull},
    };
    if (colon == std::string::npos) {
        *error = "payload item '" + item + "' needs TYPE:VALUE";
        return false;
    }
    for (const IntegerType& t : kIntegers) {
        if (type != t.name) continue;
        std::uint64_t v = 0;
        if (!ParseInteger(value, t.low, t.high, &v)) {
            *error = "'" + value + "' does not fit " + t.name;
            return false;
        }
        Append(out, v, t.width);
        return true;
    }
    if (type == "text") {
        if (!AppendText(out, value)) *error = "text longer than 65,535 bytes";
        // error doubles as the result, so it must be empty on entry; ParseScript starts each line
        // with a new problem string.
        return error->empty();
    }
    if (type == "hex") {
        if (value.size() % 2 != 0) {
            *error = "hex needs an even number of digits";
            return false;
        }
        for (std::size_t i = 0; i < value.size(); i += 2) {
            const int high = HexDigit(value[i]), low = HexDigit(value[i + 1]);
            if (high < 0 || low < 0) {
                *error = "'" + value + "' is not hex";
                return false;
            }
            out->push_back(static_cast<unsigned char>(high * 16 + low));
        }
        return true;
    }
    *error = "unknown payload item type '" + type + "' (u8 u16 u32 i32 i64 text hex)";
    return false;
}

bool ParseRule(const std::vector<std::string>& w, ScriptRule* rule, std::string* error) {
    std::size_t i = 0;
    if (w.size() < 3 || w[0] != "on") {
        *error = "a rule reads: on TRIGGER [after MS] ACTION";
        return false;
    }
    const std::string& trigger = w[1];
    if (trigger == "connect") {
        rule->trigger = ScriptRule::kOnConnect;
    } else if (trigger == "any") {
        rule->trigger = ScriptRule::kOnAny;
    } else if (ParseCode(trigger, &rule->code)) {
        rule->trigger = ScriptRule::kOnCommand;
    } else {
        *error = "unknown trigger '" + trigger + "' (connect, any, a request name or a code)";
        return false;
    }
    i = 2;
    if (w[i] == "after") {
        std::uint64_t ms = 0;
        if (i + 1 >= w.size() || !ParseInteger(w[i + 1], 0, kMaxScriptDelayMs, &ms)) {
            *error = "after needs a number of milliseconds from 0 to " +
                     std::to_string(kMaxScriptDelayMs);
            return false;
        }
        rule->delayMs = static_cast<std::uint32_t>(ms);
        i += 2;
    }
    if (i >= w.size()) {
        *error = "missing action (reply, send, close, reset, ignore)";
        return false;
    }
    const std::string& action = w[i++];
    const bool sending = action == "send";
    if (action == "reply") {
        rule->action = ScriptRule::kReply;
    } else if (action == "close") {
        rule->action = ScriptRule::kClose;
    } else if (action == "reset") {
        rule->action = ScriptRule::kReset;
    } else if (action == "ignore") {
        rule->action = ScriptRule::kIgnore;
    } else if (sending) {
        rule->action = ScriptRule::kSend;
        // Both the version and the code must exist before either is read. In "on connect send
        // v100" i is 3 here, and 3 + 2 exceeds the 4 words, so the line is refused.
        if (i + 2 > w.size() || (w[i] != "v100" && w[i] != "v110")) {
            *error = "send needs v100 or v110 and a command code";
            return false;
        }
        rule->v110 = w[i] == "v110";
        std::uint64_t code = 0;
        if (!ParseInteger(w[i + 1], 0, 0xFFFF, &code)) {
            *error = "'" + w[i + 1] + "' is not a command code";
            return false;
        }
        rule->command = static_cast<std::uint16_t>(code);
        // Items are joined in the order written. The loop leaves i at w.size(), so the later check
        // for surplus words concerns only the other actions, as in "close now".
        for (i += 2; i < w.size(); ++i) {
            if (!ParseItem(w[i], &rule->payload, error)) return false;
        }
        // The limit depends on the frame version and applies to all items together, hence the test
        // after the loop.
        if (rule->payload.size() > MaxPayload(Sender::kServer, rule->v110)) {
            *error = "payload longer than a client can receive";
            return false;
        }
    } else {
        *error = "unknown action '" + action + "' (reply, send, close, reset, ignore)";
        return false;
    }
    if (i < w.size()) {
        *error = "unexpected '" + w[i] + "' after the action";
        return false;
    }
    if (rule->trigger == ScriptRule::kOnConnect && rule->action == ScriptRule::kReply) {
        *error = "reply answers a request: on connect, use send";
        return false;
    }
    return true;
}

}  // namespace

bool ParseScript(const std::string& text, Script* script, std::string* error) {
    script->rules.clear();
    std::size_t begin = 0;
    // With <=, empty text or the end after a final line feed counts as a blank line, which adds no
    // rule. On the last line begin becomes text.size() + 1, which ends the loop.
    for (int line = 1; begin <= text.size(); ++line) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> words;
        std::string problem;
        ScriptRule rule;
        rule.line = line;
        if (SplitWords(text.substr(begin, end - begin), &words, &problem) && !words.empty()) {
            if (ParseRule(words, &rule, &problem)) script->rules.push_back(rule);
        }
        // problem decides, not the return values: a blank or comment line leaves it empty. After a
        // failure script still holds the rules of earlier lines, so callers must go by the result.
        if (!problem.empty()) {
            *error = "line " + std::to_string(line) + ": " + problem;
            return false;
        }
        begin = end + 1;
    }
    return true;
}

Bytes DefaultReplyPayload(std::uint16_t request) {
    const req::Command* command = req::FindCommand(request);
    Bytes payload;
    // For Login the payload is 00 00 00 00, then the count 08 00 and the 8 bytes of "Login ok", 14
    // bytes in all.
    Append(&payload, command != nullptr ? 0 : 1, 4);
    char unknown[32];
    std::snprintf(unknown, sizeof unknown, "unknown command 0x%04X", request);
    AppendText(&payload, command != nullptr ? std::string(command->method) + " ok" : unknown);
    return payload;
}

}  // namespace tools
}  // namespace zf
