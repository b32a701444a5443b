// The command catalogue: every command that a request method of CNetConnection
// sends, with its code, its method, its frame kind and its payload layout as a
// list of named, typed fields, generated from requests/requests.json. The
// request encoder (requests/fields.h) checks every request against it at
// compile time, and the traffic-log redactor (protocol/log_redaction.h) walks
// payloads by it.
//
// Everything here is constant data and constexpr functions: thread-safe.
#ifndef ZEFFRAM_PROTOCOL_CATALOGUE_H_
#define ZEFFRAM_PROTOCOL_CATALOGUE_H_

#include <cstddef>
#include <initializer_list>

namespace zf {
namespace req {

enum FrameKind : unsigned char { kV100, kV110 };

// How one payload field is written. Integers are little-endian with no gaps
// or alignment. kText: u16 byte count n, then n bytes of UTF-8. kDigest: the
// 16-byte credential digest of a text. kShortText: one count byte m, then m
// bytes of UTF-8.
enum FieldKind : unsigned char { kU8, kU32, kI32, kI64, kText, kDigest, kShortText };

// Bytes of a field of fixed size; 0 for the counted texts.
constexpr std::size_t FixedWidth(FieldKind kind) {
    switch (kind) {
        case kU8:
            return 1;
        case kU32:
        case kI32:
            return 4;
        case kI64:
            return 8;
        case kDigest:
            return 16;
        case kText:
        case kShortText:
            break;
    }
    return 0;
}

// Bytes of the count that leads a counted text (kText 2, kShortText 1); 0 for
// the fields of fixed size. A counted text holds at most 2^(8 * width) - 1
// bytes.
constexpr std::size_t CountWidth(FieldKind kind) {
    return kind == kText ? 2 : kind == kShortText ? 1 : 0;
}

struct Field {
    const char* name = nullptr;
    FieldKind kind = kU8;
};

// Defined with the table below.
enum CommandCode : unsigned short;

constexpr std::size_t kMaxFields = 6;

struct Command {
    // REQUIRES: layout.size() <= kMaxFields (a longer layout does not compile).
    constexpr Command(CommandCode c, const char* m, FrameKind f,
                      std::initializer_list<Field> layout)
        : code(c), method(m), frame(f), fieldCount(layout.size()), fields{} {
        std::size_t i = 0;
        for (const Field& field : layout) fields[i++] = field;
    }

    CommandCode code;
    const char* method;  // the CNetConnection method (all overloads share one entry)
    FrameKind frame;
    std::size_t fieldCount;
    Field fields[kMaxFields];  // payload fields in wire order; names follow the parameters
};

// The command codes (kLogin, ...) and the table, sorted by code.
// BEGIN generated part: scripts/codegen/target_catalogue.py, from requests/requests.json
enum CommandCode : unsigned short {
    kLogin = 0x0002,
    kLogout = 0x0003,
    kSendHeartBeat = 0x0004,
    kSitSeat = 0x0008,
    kLeavSeat = 0x0009,
    kGetGameList = 0x0010,
    kGetServerList = 0x0011,
    kSignup = 0x0013,
    kReflectServerTime = 0x0014,
    kSendChatMsg = 0x0015,
    kLeaveHall = 0x0016,
    kSetStatus = 0x0017,
    kAccessBank = 0x0018,
    kBindHardwareId = 0x0019,
    kUnBindHardwareId = 0x001A,
    kGetClientVer = 0x001C,
    kConfirmBankOperation = 0x001E,
    kInvite = 0x001F,
    kCall = 0x0020,
    kView = 0x0021,
    kQueryScoreMoney = 0x0022,
    kBankTransport = 0x0023,
    kGoOut = 0x0024,
    kInqueue = 0x002C,
    kBanMac = 0x4003,
};

// clang-format off
inline constexpr Command kCatalogue[] = {
    {kLogin, "Login", kV100, {{"user", kText}, {"password", kDigest}, {"secondPassword", kDigest}}},
    {kLogout, "Logout", kV100, {{"userId", kU32}}},
    {kSendHeartBeat, "SendHeartBeat", kV100, {{"value", kU32}}},
    {kSitSeat, "SitSeat", kV100,
        {{"table", kU32}, {"second", kU8}, {"third", kU8}, {"fourth", kU8}, {"text", kText}}},
    {kLeavSeat, "LeavSeat", kV100, {{"table", kU32}, {"second", kU8}, {"third", kU8}}},
    {kGetGameList, "GetGameList", kV100, {{"gameId", kU32}}},
    {kGetServerList, "GetServerList", kV100, {}},
    {kSignup, "Signup", kV100,
        {{"id", kU32}, {"first", kDigest}, {"second", kDigest}, {"value", kU32}}},
    {kReflectServerTime, "ReflectServerTime", kV100, {{"first", kU32}, {"second", kU32}}},
    {kSendChatMsg, "SendChatMsg", kV100,
        {{"first", kU32}, {"fourth", kU32}, {"fifth", kU8}, {"second", kU32}, {"message", kText}}},
    {kLeaveHall, "LeaveHall", kV100, {{"userId", kU32}}},
    {kSetStatus, "SetStatus", kV100, {{"first", kU32}, {"status", kU8}}},
    {kAccessBank, "AccessBank", kV100, {{"first", kU32}, {"password", kDigest}, {"amount", kI64}}},
    {kBindHardwareId, "BindHardwareId", kV100, {{"first", kU32}, {"hardwareId", kDigest}}},
    {kUnBindHardwareId, "UnBindHardwareId", kV100,
        {{"first", kU32}, {"second", kDigest}, {"third", kShortText}, {"fourth", kDigest}}},
    {kGetClientVer, "GetClientVer", kV100, {}},
    {kConfirmBankOperation, "ConfirmBankOperation", kV100,
        {{"first", kU32}, {"second", kU8}, {"third", kDigest}, {"fourth", kDigest},
         {"amount", kI64}, {"sixth", kU32}}},
    {kInvite, "Invite", kV100, {{"first", kU32}, {"second", kU32}}},
    {kCall, "Call", kV100, {{"first", kU32}, {"second", kU32}}},
    {kView, "View", kV100, {{"table", kU32}, {"second", kU8}, {"third", kU8}}},
    {kQueryScoreMoney, "QueryScoreMoney", kV100, {{"first", kU32}}},
    {kBankTransport, "BankTransport", kV100, {{"first", kU32}, {"amount", kI64}}},
    {kGoOut, "GoOut", kV100, {{"first", kU32}, {"second", kU32}}},
    {kInqueue, "Inqueue", kV100, {{"first", kU32}, {"second", kU8}}},
    {kBanMac, "BanMac", kV110, {{"first", kU32}, {"third", kI32}, {"text", kText}}},
};
// clang-format on
// END generated part

// The catalogue entry of a command code, or null for a code no request sends.
constexpr const Command* FindCommand(unsigned short code) {
    for (const Command& command : kCatalogue) {
        if (command.code == code) return &command;
    }
    return nullptr;
}

}  // namespace req
}  // namespace zf

#endif  // ZEFFRAM_PROTOCOL_CATALOGUE_H_
