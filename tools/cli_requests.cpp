#include "tools/cli_requests.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "protocol/catalogue.h"
#include "tools/arguments.h"
#include "tools/secret.h"
#include "tools/text.h"

namespace zf {
namespace tools {
namespace {

typedef std::vector<ArgValue> Args;

unsigned int U32(const Args& a, std::size_t i) {
    return static_cast<unsigned int>(a[i].number);
}
unsigned char U8(const Args& a, std::size_t i) {
    return static_cast<unsigned char>(a[i].number);
}
int I32(const Args& a, std::size_t i) {
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(a[i].number)));
}
long long I64(const Args& a, std::size_t i) {
    return static_cast<long long>(a[i].number);
}
const zwchar* Text(const Args& a, std::size_t i) {
    return a[i].text.c_str();
}

const ParamKind kU8 = ParamKind::kU8;
const ParamKind kU32 = ParamKind::kU32;
const ParamKind kI32 = ParamKind::kI32;
const ParamKind kI64 = ParamKind::kI64;
const ParamKind kText = ParamKind::kText;

// In the order of the command catalogue; the parameters as the methods take them.
// clang-format off
const std::vector<CliRequest> kRequests = {
    {"Login", {{"USER", kText, false}, {"PASSWORD", kText, true}, {"SECOND_PASSWORD", kText, true}},
     [](CNetConnection& c, const Args& a) { return c.Login(Text(a, 0), Text(a, 1), Text(a, 2)); }},
    {"Logout", {{"USER_ID", kU32, false}},
     [](CNetConnection& c, const Args& a) { c.Logout(U32(a, 0)); return true; }},
    {"SendHeartBeat", {{"VALUE", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.SendHeartBeat(U32(a, 0)); }},
    {"SitSeat", {{"TABLE", kU32, false}, {"SECOND", kU8, false}, {"THIRD", kU8, false},
                 {"FOURTH", kU8, false}, {"TEXT", kText, false}},
     [](CNetConnection& c, const Args& a) {
         return c.SitSeat(U32(a, 0), U8(a, 1), U8(a, 2), U8(a, 3), Text(a, 4));
     }},
    {"LeavSeat", {{"TABLE", kU32, false}, {"SECOND", kU8, false}, {"THIRD", kU8, false}},
     [](CNetConnection& c, const Args& a) { return c.LeavSeat(U32(a, 0), U8(a, 1), U8(a, 2)); }},
    {"GetGameList", {{"GAME_ID", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.GetGameList(U32(a, 0)); }},
    {"GetServerList", {{"GAME_ID", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.GetServerList(U32(a, 0)); }},
    {"Signup", {{"ID", kU32, false}, {"FIRST", kText, true}, {"SECOND", kText, true},
                {"VALUE", kU32, false}},
     [](CNetConnection& c, const Args& a) {
         return c.Signup(U32(a, 0), Text(a, 1), Text(a, 2), U32(a, 3));
     }},
    {"ReflectServerTime", {{"FIRST", kU32, false}, {"SECOND", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.ReflectServerTime(U32(a, 0), U32(a, 1)); }},
    {"SendChatMsg", {{"FIRST", kU32, false}, {"SECOND", kU32, false}, {"MESSAGE", kText, false},
                     {"FOURTH", kU32, false}, {"FIFTH", kU8, false}},
     [](CNetConnection& c, const Args& a) {
         return c.SendChatMsg(U32(a, 0), U32(a, 1), Text(a, 2), U32(a, 3), U8(a, 4));
     }},
    {"LeaveHall", {{"USER_ID", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.LeaveHall(U32(a, 0)); }},
    {"SetStatus", {{"FIRST", kU32, false}, {"STATUS", kU8, false}},
     [](CNetConnection& c, const Args& a) { return c.SetStatus(U32(a, 0), U8(a, 1)); }},
    {"AccessBank", {{"FIRST", kU32, false}, {"AMOUNT", kI64, false}, {"PASSWORD", kText, true}},
     [](CNetConnection& c, const Args& a) { return c.AccessBank(U32(a, 0), I64(a, 1), Text(a, 2)); }},
    {"BindHardwareId", {{"FIRST", kU32, false}, {"HARDWARE_ID", kText, true}},
     [](CNetConnection& c, const Args& a) { return c.BindHardwareId(U32(a, 0), Text(a, 1)); }},
    {"UnBindHardwareId", {{"FIRST", kU32, false}, {"SECOND", kText, true}, {"THIRD", kText, false},
                          {"FOURTH", kText, true}},
     [](CNetConnection& c, const Args& a) {
         return c.UnBindHardwareId(U32(a, 0), Text(a, 1), Text(a, 2), Text(a, 3));
     }},
    {"GetClientVer", {},
     [](CNetConnection& c, const Args&) { return c.GetClientVer(); }},
    {"ConfirmBankOperation", {{"FIRST", kU32, false}, {"SECOND", kU8, false},
                              {"THIRD", kText, true}, {"FOURTH", kText, true},
                              {"AMOUNT", kI64, false}, {"SIXTH", kU32, false}},
     [](CNetConnection& c, const Args& a) {
         return c.ConfirmBankOperation(U32(a, 0), U8(a, 1), Text(a, 2), Text(a, 3), I64(a, 4),
                                       U32(a, 5));
     }},
    {"Invite", {{"FIRST", kU32, false}, {"SECOND", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.Invite(U32(a, 0), U32(a, 1)); }},
    {"Call", {{"FIRST", kU32, false}, {"SECOND", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.Call(U32(a, 0), U32(a, 1)); }},
    {"View", {{"TABLE", kU32, false}, {"SECOND", kU8, false}, {"THIRD", kU8, false}},
     [](CNetConnection& c, const Args& a) { return c.View(U32(a, 0), U8(a, 1), U8(a, 2)); }},
    {"QueryScoreMoney", {{"FIRST", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.QueryScoreMoney(U32(a, 0)); }},
    {"BankTransport", {{"FIRST", kU32, false}, {"AMOUNT", kI64, false}},
     [](CNetConnection& c, const Args& a) { return c.BankTransport(U32(a, 0), I64(a, 1)); }},
    {"GoOut", {{"FIRST", kU32, false}, {"SECOND", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.GoOut(U32(a, 0), U32(a, 1)); }},
    {"Inqueue", {{"FIRST", kU32, false}, {"SECOND", kU8, false}},
     [](CNetConnection& c, const Args& a) { return c.Inqueue(U32(a, 0), U8(a, 1)); }},
    {"BanMac", {{"FIRST", kU32, false}, {"TEXT", kText, false}, {"THIRD", kI32, false}},
     [](CNetConnection& c, const Args& a) { return c.BanMac(U32(a, 0), Text(a, 1), I32(a, 2)); }},
};
// clang-format on

const char* KindName(ParamKind kind) {
    switch (kind) {
        case ParamKind::kU8:
            return "an integer 0..255";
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

bool ParseNumber(const std::string& word, ParamKind kind, std::uint64_t* value) {
    struct Range {
        long long low;
        unsigned long long high;
    };
    Range r{0, 0xFF};
    switch (kind) {
        case ParamKind::kU8:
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
    if (word.empty() || std::isspace(static_cast<unsigned char>(word[0])) || word[0] == '+') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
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

// The method's words, split at every capital: "UnBindHardwareId" ->
// "un_bind_hardware_id" (the earlier CLI names, with hyphens).
std::string MethodWords(const char* method) {
    std::string words;
    for (const char* p = method; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isupper(c) && p != method) words += '_';
        words += static_cast<char>(std::tolower(c));
    }
    return words;
}

}  // namespace

const std::vector<CliRequest>& CliRequests() {
    return kRequests;
}

std::string CliName(const char* method) {
    // Words that the other surfaces write as one, though the method's
    // capitals split them.
    static const char* const kJoined[][2] = {{"heart_beat", "heartbeat"}, {"un_bind", "unbind"}};
    std::string name = MethodWords(method);
    for (const auto& joined : kJoined) {
        const std::size_t at = name.find(joined[0]);
        if (at != std::string::npos) name.replace(at, std::strlen(joined[0]), joined[1]);
    }
    return name;
}

const CliRequest* FindCliRequest(const std::string& name) {
    std::string wanted = name;
    std::replace(wanted.begin(), wanted.end(), '-', '_');
    for (const CliRequest& request : kRequests) {
        if (CliName(request.method) == wanted || MethodWords(request.method) == wanted) {
            return &request;
        }
    }
    return nullptr;
}

std::vector<std::string> CliRequestNames() {
    std::vector<std::string> names;
    for (const CliRequest& request : kRequests) names.push_back(CliName(request.method));
    return names;
}

std::string CliUsage(const CliRequest& request) {
    std::string usage = CliName(request.method);
    for (const Param& param : request.params) usage += std::string(" ") + param.name;
    return usage;
}

std::uint16_t CliRequestCode(const CliRequest& request) {
    for (const req::Command& command : req::kCatalogue) {
        if (std::string(command.method) == request.method) return command.code;
    }
    return 0;  // every table entry is in the catalogue (tests check it)
}

bool ParseCliRequests(const std::vector<std::string>& words, std::vector<QueuedRequest>* out,
                      std::string* error) {
    for (std::size_t i = 0; i < words.size();) {
        const CliRequest* request = FindCliRequest(words[i]);
        if (request == nullptr) {
            std::string spelled = words[i];
            std::replace(spelled.begin(), spelled.end(), '-', '_');
            *error = "unknown request '" + words[i] + "'" + DidYouMean(spelled, CliRequestNames());
            return false;
        }
        ++i;
        QueuedRequest queued{request, {}};
        for (const Param& param : request->params) {
            if (i >= words.size()) {
                *error = CliName(request->method) + " needs " +
                         std::to_string(request->params.size()) +
                         " arguments: " + CliUsage(*request);
                return false;
            }
            const std::string& word = words[i++];
            ArgValue value;
            if (param.secret) {
                value.source = word;
            } else if (param.kind == ParamKind::kText) {
                value.text = WidenSystemText(word);
            } else if (!ParseNumber(word, param.kind, &value.number)) {
                *error = CliName(request->method) + ": " + param.name + " must be " +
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
        for (std::size_t i = 0; i < r.args.size(); ++i) {
            const Param& param = r.request->params[i];
            if (!param.secret) continue;
            std::string value;
            const int status =
                ResolveSecret(r.args[i].source, CliName(r.request->method) + " " + param.name,
                              prompt, &value, error);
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
        for (ArgValue& a : r.args) {
            Wipe(&a.text);
            Wipe(&a.source);
        }
    }
}

}  // namespace tools
}  // namespace zf
