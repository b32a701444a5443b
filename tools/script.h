// The mock lobby server's script: a small text file of rules that say how the
// server answers. One rule per line, '#' starts a comment:
//
//   on TRIGGER [after MS] ACTION
//
//   TRIGGER  connect            when a client has connected
//            any                every request
//            Login | 0x0002 | 2 a request by catalogue name or code
//   after MS the action runs MS milliseconds later (other requests are read
//            and answered meanwhile); MS is at most kMaxScriptDelayMs (an
//            hour)
//   ACTION   reply              the default answer (see DefaultReplyPayload; not
//                               for connect)
//            send v100|v110 CODE [ITEM ...]   a frame of the server's own
//            close | reset      orderly close (FIN) or reset (RST)
//            ignore             nothing (a rule that only keeps the default
//                               answer away)
//   ITEM     u8:N u16:N u32:N i32:N i64:N   little-endian integers
//            text:WORD  text:"a b c"        u16 byte count and UTF-8 bytes
//            hex:0a0b0c                     raw bytes
//
// A request runs every rule that matches it, in file order; a request that no
// rule matches gets the default answer.
//
// Thread safety: a parsed Script is immutable and may be shared.
#ifndef ZEFFRAM_TOOLS_SCRIPT_H_
#define ZEFFRAM_TOOLS_SCRIPT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/decode.h"

namespace zf {
namespace tools {

const std::uint32_t kMaxScriptDelayMs = 3600000;

struct ScriptRule {
    enum Trigger { kOnConnect, kOnAny, kOnCommand };
    enum Action { kReply, kSend, kClose, kReset, kIgnore };

    Trigger trigger = kOnAny;
    std::uint16_t code = 0;  // kOnCommand
    std::uint32_t delayMs = 0;
    Action action = kReply;
    bool v110 = false;          // kSend
    std::uint16_t command = 0;  // kSend
    Bytes payload;              // kSend
    int line = 0;               // in the script file

    bool Matches(std::uint16_t request) const {
        return trigger == kOnAny || (trigger == kOnCommand && code == request);
    }
};

struct Script {
    std::vector<ScriptRule> rules;
};

// Parses a script; false with *error ("line N: ...") on the first bad line.
bool ParseScript(const std::string& text, Script* script, std::string* error);

// The answer a lobby gives for the demo: the request's own code (V100 below
// 0x100, V110 otherwise) with a u32 status (0) and a text field saying what
// was done, e.g. "Login ok". A code that no request sends gets status 1.
Bytes DefaultReplyPayload(std::uint16_t request);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_SCRIPT_H_
