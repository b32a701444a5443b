// The requests the command-line client can queue: one entry per request
// method of CNetConnection, named as in C (zf_NAME) and Python
// (Connection.NAME): the method in lower case with an underscore before each
// inner capital, "HeartBeat" and "UnBind" one word each (Login: login,
// LeavSeat: leav_seat, SendHeartBeat: send_heartbeat, UnBindHardwareId:
// unbind_hardware_id), taking the method's arguments in the method's
// parameter order. Hyphens may stand for the underscores, and the earlier
// spellings (send-heart-beat, un-bind-hardware-id) are still understood. Where a method has two
// overloads that queue the same frame, the shorter one is offered.
//
// Thread safety: the table is constant; parsing keeps no state.
#ifndef ZEFFRAM_TOOLS_CLI_REQUESTS_H_
#define ZEFFRAM_TOOLS_CLI_REQUESTS_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "zeffram/net_connection.h"

namespace zf {
namespace tools {

enum class ParamKind { kU8, kU32, kI32, kI64, kText };

struct Param {
    const char* name;  // for usage texts, e.g. "TABLE"
    ParamKind kind;
    bool secret;  // a text sent only as its digest: never printed
};

struct ArgValue {
    std::uint64_t number = 0;  // integers, two's complement
    zwstring text;             // a secret's only once ResolveSecretArgs has run
    std::string shown;         // as typed, or "***" for a secret
    std::string source;        // a secret's word, a form of tools/secret.h
};

struct CliRequest {
    const char* method;  // the CNetConnection method and catalogue name
    std::vector<Param> params;
    // Queues the request; false when the connection refused it.
    bool (*queue)(CNetConnection& connection, const std::vector<ArgValue>& args);
};

const std::vector<CliRequest>& CliRequests();

// "LeavSeat" -> "leav_seat".
std::string CliName(const char* method);
// The request of a name or an alias; null for none.
const CliRequest* FindCliRequest(const std::string& name);
// The name of every request, in the table's order.
std::vector<std::string> CliRequestNames();
// "sit-seat TABLE SECOND THIRD FOURTH TEXT".
std::string CliUsage(const CliRequest& request);
// The command code of the request's frame, which is also the code of the
// reply it waits for (the mock server answers every request with a frame of
// its code).
std::uint16_t CliRequestCode(const CliRequest& request);

struct QueuedRequest {
    const CliRequest* request;
    std::vector<ArgValue> args;
};

// Splits words into requests with their arguments. Numbers are decimal or
// 0x-hexadecimal (negative where signed); texts are narrow text of the
// system (the ANSI code page on Windows, UTF-8 elsewhere). False with *error
// naming the word and the request's usage, or the nearest request name.
bool ParseCliRequests(const std::vector<std::string>& words, std::vector<QueuedRequest>* out,
                      std::string* error);

// Reads every secret argument from its source (tools/secret.h), prompting
// on prompt. 0, or the exit status with *error.
int ResolveSecretArgs(std::vector<QueuedRequest>* requests, std::ostream& prompt,
                      std::string* error);
// Wipes the texts of every argument.
void WipeArgs(std::vector<QueuedRequest>* requests);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_CLI_REQUESTS_H_
