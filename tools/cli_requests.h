// The requests the command-line client can queue: one entry per request of
// requests/requests.json (the table, tools/cli_request_table.cpp, is
// generated from it), named as the C and Python functions are (login,
// leav_seat, unbind_hardware_id, access_bank_full), taking the method's
// arguments in the method's parameter order. The earlier names, the method in
// lower case with a hyphen before each inner capital (leav-seat,
// un-bind-hardware-id), are accepted as aliases of the short overloads.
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

enum class ParamKind { kU8, kU16, kU32, kI32, kI64, kText };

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
    const char* name;    // as the C function zf_<name> and the Python method
    const char* alias;   // the earlier name, still accepted, or null
    const char* method;  // the CNetConnection method and catalogue name
    // The command code of the request's frame, which is also the code of the
    // reply it waits for (the mock server answers every request with a frame
    // of its code).
    std::uint16_t code;
    const char* doc;  // what it asks for, one sentence
    std::vector<Param> params;
    // Queues the request; false when the connection refused it.
    bool (*queue)(CNetConnection& connection, const std::vector<ArgValue>& args);
};

const std::vector<CliRequest>& CliRequests();

// The earlier name of a method's request: "LeavSeat" -> "leav-seat".
std::string CliName(const char* method);
// The request of this name or alias, or null.
const CliRequest* FindCliRequest(const std::string& name);
// "sit_seat TABLE SECOND THIRD FOURTH TEXT".
std::string CliUsage(const CliRequest& request);
// request.code.
std::uint16_t CliRequestCode(const CliRequest& request);
// The requests part of the help: "Requests:", then per request its usage,
// its code in brackets and its doc sentence; the earlier names; the secret
// arguments (request:NAME).
std::string CliRequestHelp();

struct QueuedRequest {
    const CliRequest* request;
    std::vector<ArgValue> args;
};

// Splits words into requests with their arguments. Numbers are decimal or
// 0x-hexadecimal (negative where signed); texts are narrow text of the
// system (the ANSI code page on Windows, UTF-8 elsewhere). False with *error
// naming the word and the request's usage.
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
