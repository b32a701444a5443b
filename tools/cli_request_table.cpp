// Generated from requests/requests.json by scripts/codegen/target_cli.py; do not edit.
//
// The requests that zeffram-cli can queue, in the order of the description.
#include "tools/cli_requests.h"

namespace zf {
namespace tools {
namespace {

typedef std::vector<ArgValue> Args;

unsigned char U8(const Args& a, std::size_t i) {
    return static_cast<unsigned char>(a[i].number);
}
unsigned short U16(const Args& a, std::size_t i) {
    return static_cast<unsigned short>(a[i].number);
}
unsigned int U32(const Args& a, std::size_t i) {
    return static_cast<unsigned int>(a[i].number);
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
const ParamKind kU16 = ParamKind::kU16;
const ParamKind kU32 = ParamKind::kU32;
const ParamKind kI32 = ParamKind::kI32;
const ParamKind kI64 = ParamKind::kI64;
const ParamKind kText = ParamKind::kText;

const std::vector<CliRequest> kRequests = {
    {"login",
     nullptr,
     "Login",
     0x0002,
     "Logs in: the user name travels as UTF-8 text, both passwords only as their digests.",
     {{"USER", kText, false}, {"PASSWORD", kText, true}, {"SECOND_PASSWORD", kText, true}},
     [](CNetConnection& c, const Args& a) { return c.Login(Text(a, 0), Text(a, 1), Text(a, 2)); }},
    {"logout",
     nullptr,
     "Logout",
     0x0003,
     "Logs out. It reports no result: a full send queue drops the request unnoticed.",
     {{"USER_ID", kU32, false}},
     [](CNetConnection& c, const Args& a) {
         c.Logout(U32(a, 0));
         return true;
     }},
    {"send_heartbeat",
     "send-heart-beat",
     "SendHeartBeat",
     0x0004,
     "Queues one heartbeat with this value (the heartbeat thread sends the tick count here).",
     {{"VALUE", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.SendHeartBeat(U32(a, 0)); }},
    {"sit_seat",
     "sit-seat",
     "SitSeat",
     0x0008,
     "Sits down at a table.",
     {{"TABLE", kU32, false},
      {"SECOND", kU8, false},
      {"THIRD", kU8, false},
      {"FOURTH", kU8, false},
      {"TEXT", kText, false}},
     [](CNetConnection& c, const Args& a) {
         return c.SitSeat(U32(a, 0), U8(a, 1), U8(a, 2), U8(a, 3), Text(a, 4));
     }},
    {"leav_seat",
     "leav-seat",
     "LeavSeat",
     0x0009,
     "Leaves a seat.",
     {{"TABLE", kU32, false}, {"SECOND", kU8, false}, {"THIRD", kU8, false}},
     [](CNetConnection& c, const Args& a) { return c.LeavSeat(U32(a, 0), U8(a, 1), U8(a, 2)); }},
    {"get_game_list",
     "get-game-list",
     "GetGameList",
     0x0010,
     "Asks for the game list.",
     {{"GAME_ID", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.GetGameList(U32(a, 0)); }},
    {"get_server_list",
     "get-server-list",
     "GetServerList",
     0x0011,
     "Asks for the server list; the game id is accepted and not sent.",
     {{"GAME_ID", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.GetServerList(U32(a, 0)); }},
    {"signup",
     nullptr,
     "Signup",
     0x0013,
     "Signs up: both texts travel as digests.",
     {{"ID", kU32, false}, {"FIRST", kText, true}, {"SECOND", kText, true}, {"VALUE", kU32, false}},
     [](CNetConnection& c, const Args& a) {
         return c.Signup(U32(a, 0), Text(a, 1), Text(a, 2), U32(a, 3));
     }},
    {"reflect_server_time",
     "reflect-server-time",
     "ReflectServerTime",
     0x0014,
     "Sends the server's time back.",
     {{"FIRST", kU32, false}, {"SECOND", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.ReflectServerTime(U32(a, 0), U32(a, 1)); }},
    {"send_chat_msg",
     "send-chat-msg",
     "SendChatMsg",
     0x0015,
     "Sends a chat message; the fields go out in another order than the arguments.",
     {{"FIRST", kU32, false},
      {"SECOND", kU32, false},
      {"MESSAGE", kText, false},
      {"FOURTH", kU32, false},
      {"FIFTH", kU8, false}},
     [](CNetConnection& c, const Args& a) {
         return c.SendChatMsg(U32(a, 0), U32(a, 1), Text(a, 2), U32(a, 3), U8(a, 4));
     }},
    {"leave_hall",
     "leave-hall",
     "LeaveHall",
     0x0016,
     "Leaves the hall.",
     {{"USER_ID", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.LeaveHall(U32(a, 0)); }},
    {"set_status",
     "set-status",
     "SetStatus",
     0x0017,
     "Sets the player's status.",
     {{"FIRST", kU32, false}, {"STATUS", kU8, false}},
     [](CNetConnection& c, const Args& a) { return c.SetStatus(U32(a, 0), U8(a, 1)); }},
    {"access_bank",
     "access-bank",
     "AccessBank",
     0x0018,
     "Moves an amount in or out of the bank; the password travels as its digest, before the "
     "amount.",
     {{"FIRST", kU32, false}, {"AMOUNT", kI64, false}, {"PASSWORD", kText, true}},
     [](CNetConnection& c, const Args& a) {
         return c.AccessBank(U32(a, 0), I64(a, 1), Text(a, 2));
     }},
    {"access_bank_full",
     nullptr,
     "AccessBank",
     0x0018,
     "The long form of AccessBank: the same frame; unused2, unused3, unused6 and unused7 are not "
     "sent.",
     {{"FIRST", kU32, false},
      {"UNUSED2", kU8, false},
      {"UNUSED3", kText, false},
      {"PASSWORD", kText, true},
      {"AMOUNT", kI64, false},
      {"UNUSED6", kU32, false},
      {"UNUSED7", kU16, false}},
     [](CNetConnection& c, const Args& a) {
         return c.AccessBank(U32(a, 0), U8(a, 1), Text(a, 2), Text(a, 3), I64(a, 4), U32(a, 5),
                             U16(a, 6));
     }},
    {"bind_hardware_id",
     "bind-hardware-id",
     "BindHardwareId",
     0x0019,
     "Binds the account to a machine; the hardware identifier travels as its digest.",
     {{"FIRST", kU32, false}, {"HARDWARE_ID", kText, true}},
     [](CNetConnection& c, const Args& a) { return c.BindHardwareId(U32(a, 0), Text(a, 1)); }},
    {"unbind_hardware_id",
     "un-bind-hardware-id",
     "UnBindHardwareId",
     0x001A,
     "Releases the binding: second and fourth as digests, third as UTF-8 after one count byte.",
     {{"FIRST", kU32, false},
      {"SECOND", kText, true},
      {"THIRD", kText, false},
      {"FOURTH", kText, true}},
     [](CNetConnection& c, const Args& a) {
         return c.UnBindHardwareId(U32(a, 0), Text(a, 1), Text(a, 2), Text(a, 3));
     }},
    {"get_client_ver",
     "get-client-ver",
     "GetClientVer",
     0x001C,
     "Asks for the client version.",
     {},
     [](CNetConnection& c, const Args&) { return c.GetClientVer(); }},
    {"confirm_bank_operation",
     "confirm-bank-operation",
     "ConfirmBankOperation",
     0x001E,
     "Confirms a bank operation; third and fourth travel as digests.",
     {{"FIRST", kU32, false},
      {"SECOND", kU8, false},
      {"THIRD", kText, true},
      {"FOURTH", kText, true},
      {"AMOUNT", kI64, false},
      {"SIXTH", kU32, false}},
     [](CNetConnection& c, const Args& a) {
         return c.ConfirmBankOperation(U32(a, 0), U8(a, 1), Text(a, 2), Text(a, 3), I64(a, 4),
                                       U32(a, 5));
     }},
    {"invite",
     nullptr,
     "Invite",
     0x001F,
     "Invites a player.",
     {{"FIRST", kU32, false}, {"SECOND", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.Invite(U32(a, 0), U32(a, 1)); }},
    {"call",
     nullptr,
     "Call",
     0x0020,
     "Calls a player.",
     {{"FIRST", kU32, false}, {"SECOND", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.Call(U32(a, 0), U32(a, 1)); }},
    {"view",
     nullptr,
     "View",
     0x0021,
     "Watches a table.",
     {{"TABLE", kU32, false}, {"SECOND", kU8, false}, {"THIRD", kU8, false}},
     [](CNetConnection& c, const Args& a) { return c.View(U32(a, 0), U8(a, 1), U8(a, 2)); }},
    {"query_score_money",
     "query-score-money",
     "QueryScoreMoney",
     0x0022,
     "Asks for the score and money.",
     {{"FIRST", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.QueryScoreMoney(U32(a, 0)); }},
    {"query_score_money_full",
     nullptr,
     "QueryScoreMoney",
     0x0022,
     "The long form of QueryScoreMoney: the same frame; unused2 to unused4 are not sent.",
     {{"FIRST", kU32, false},
      {"UNUSED2", kU16, false},
      {"UNUSED3", kText, false},
      {"UNUSED4", kText, false}},
     [](CNetConnection& c, const Args& a) {
         return c.QueryScoreMoney(U32(a, 0), U16(a, 1), Text(a, 2), Text(a, 3));
     }},
    {"bank_transport",
     "bank-transport",
     "BankTransport",
     0x0023,
     "Transfers an amount.",
     {{"FIRST", kU32, false}, {"AMOUNT", kI64, false}},
     [](CNetConnection& c, const Args& a) { return c.BankTransport(U32(a, 0), I64(a, 1)); }},
    {"bank_transport_full",
     nullptr,
     "BankTransport",
     0x0023,
     "The long form of BankTransport: the same frame; unused2 to unused4 are not sent, the last "
     "argument is.",
     {{"FIRST", kU32, false},
      {"UNUSED2", kU16, false},
      {"UNUSED3", kU16, false},
      {"UNUSED4", kI64, false},
      {"AMOUNT", kI64, false}},
     [](CNetConnection& c, const Args& a) {
         return c.BankTransport(U32(a, 0), U16(a, 1), U16(a, 2), I64(a, 3), I64(a, 4));
     }},
    {"go_out",
     "go-out",
     "GoOut",
     0x0024,
     "Sends a player out.",
     {{"FIRST", kU32, false}, {"SECOND", kU32, false}},
     [](CNetConnection& c, const Args& a) { return c.GoOut(U32(a, 0), U32(a, 1)); }},
    {"inqueue",
     nullptr,
     "Inqueue",
     0x002C,
     "Joins the queue.",
     {{"FIRST", kU32, false}, {"SECOND", kU8, false}},
     [](CNetConnection& c, const Args& a) { return c.Inqueue(U32(a, 0), U8(a, 1)); }},
    {"ban_mac",
     "ban-mac",
     "BanMac",
     0x4003,
     "Bars a machine: the one V110 request, numbered by the sequence counter; the int goes before "
     "the text.",
     {{"FIRST", kU32, false}, {"TEXT", kText, false}, {"THIRD", kI32, false}},
     [](CNetConnection& c, const Args& a) { return c.BanMac(U32(a, 0), Text(a, 1), I32(a, 2)); }},
};

}  // namespace

const std::vector<CliRequest>& CliRequests() {
    return kRequests;
}

}  // namespace tools
}  // namespace zf
