// The C interface's request calls: one per request method of CNetConnection,
// the arguments in the same order, texts converted from UTF-8.
#include <cstddef>
#include <utility>

#include "capi/guard.h"
#include "capi/handles.h"
#include "capi/text.h"

using zf::capi::Flag;
using zf::capi::Guard;
using zf::capi::WideArg;

namespace {

// Runs a request on the connection: 0 for a NULL handle.
template <typename Call>
int Request(zf_connection* connection, Call call) noexcept {
    return Guard(connection, 0, [&](zf_connection& c) { return Flag(call(c.connection)); });
}

template <typename Call, std::size_t... I>
bool CallWithTexts(Call& call, CNetConnection& c, const WideArg* texts, std::index_sequence<I...>) {
    return call(c, texts[I].Get()...);
}

// The same for a request with texts, which call receives as UTF-16 in their
// order: 0 also when one cannot be converted.
template <typename Call, typename... Texts>
int TextRequest(zf_connection* connection, Call call, Texts... utf8) noexcept {
    return Guard(connection, 0, [&](zf_connection& c) {
        const WideArg texts[] = {WideArg(utf8)...};
        for (const WideArg& text : texts) {
            if (!text.Ok()) return 0;
        }
        return Flag(CallWithTexts(call, c.connection, texts, std::index_sequence_for<Texts...>{}));
    });
}

}  // namespace

extern "C" {

int zf_get_client_ver(zf_connection* connection) {
    return Request(connection, [](CNetConnection& c) { return c.GetClientVer(); });
}

int zf_get_game_list(zf_connection* connection, uint32_t game_id) {
    return Request(connection, [=](CNetConnection& c) { return c.GetGameList(game_id); });
}

int zf_get_server_list(zf_connection* connection, uint32_t game_id) {
    return Request(connection, [=](CNetConnection& c) { return c.GetServerList(game_id); });
}

int zf_login(zf_connection* connection, const char* user, const char* password,
             const char* second_password) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* u, const zwchar* p, const zwchar* s) {
            return c.Login(u, p, s);
        },
        user, password, second_password);
}

int zf_signup(zf_connection* connection, uint32_t id, const char* first, const char* second,
              uint32_t value) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* f, const zwchar* s) {
            return c.Signup(id, f, s, value);
        },
        first, second);
}

int zf_logout(zf_connection* connection, uint32_t user_id) {
    return Request(connection, [=](CNetConnection& c) {
        c.Logout(user_id);
        return true;
    });
}

int zf_send_heartbeat(zf_connection* connection, uint32_t value) {
    return Request(connection, [=](CNetConnection& c) { return c.SendHeartBeat(value); });
}

int zf_reflect_server_time(zf_connection* connection, uint32_t first, uint32_t second) {
    return Request(connection,
                   [=](CNetConnection& c) { return c.ReflectServerTime(first, second); });
}

int zf_leave_hall(zf_connection* connection, uint32_t user_id) {
    return Request(connection, [=](CNetConnection& c) { return c.LeaveHall(user_id); });
}

int zf_send_chat_msg(zf_connection* connection, uint32_t first, uint32_t second,
                     const char* message, uint32_t fourth, uint8_t fifth) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* m) {
            return c.SendChatMsg(first, second, m, fourth, fifth);
        },
        message);
}

int zf_sit_seat(zf_connection* connection, uint32_t table, uint8_t second, uint8_t third,
                uint8_t fourth, const char* text) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* t) {
            return c.SitSeat(table, second, third, fourth, t);
        },
        text);
}

int zf_leav_seat(zf_connection* connection, uint32_t table, uint8_t second, uint8_t third) {
    return Request(connection, [=](CNetConnection& c) { return c.LeavSeat(table, second, third); });
}

int zf_view(zf_connection* connection, uint32_t table, uint8_t second, uint8_t third) {
    return Request(connection, [=](CNetConnection& c) { return c.View(table, second, third); });
}

int zf_set_status(zf_connection* connection, uint32_t first, uint8_t status) {
    return Request(connection, [=](CNetConnection& c) { return c.SetStatus(first, status); });
}

int zf_inqueue(zf_connection* connection, uint32_t first, uint8_t second) {
    return Request(connection, [=](CNetConnection& c) { return c.Inqueue(first, second); });
}

int zf_invite(zf_connection* connection, uint32_t first, uint32_t second) {
    return Request(connection, [=](CNetConnection& c) { return c.Invite(first, second); });
}

int zf_call(zf_connection* connection, uint32_t first, uint32_t second) {
    return Request(connection, [=](CNetConnection& c) { return c.Call(first, second); });
}

int zf_go_out(zf_connection* connection, uint32_t first, uint32_t second) {
    return Request(connection, [=](CNetConnection& c) { return c.GoOut(first, second); });
}

int zf_access_bank(zf_connection* connection, uint32_t first, int64_t amount,
                   const char* password) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* p) { return c.AccessBank(first, amount, p); },
        password);
}

int zf_access_bank_full(zf_connection* connection, uint32_t first, uint8_t unused2,
                        const char* unused3, const char* password, int64_t amount, uint32_t unused6,
                        uint16_t unused7) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* u3, const zwchar* p) {
            return c.AccessBank(first, unused2, u3, p, amount, unused6, unused7);
        },
        unused3, password);
}

int zf_confirm_bank_operation(zf_connection* connection, uint32_t first, uint8_t second,
                              const char* third, const char* fourth, int64_t amount,
                              uint32_t sixth) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* t, const zwchar* f) {
            return c.ConfirmBankOperation(first, second, t, f, amount, sixth);
        },
        third, fourth);
}

int zf_query_score_money(zf_connection* connection, uint32_t first) {
    return Request(connection, [=](CNetConnection& c) { return c.QueryScoreMoney(first); });
}

int zf_query_score_money_full(zf_connection* connection, uint32_t first, uint16_t unused2,
                              const char* unused3, const char* unused4) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* u3, const zwchar* u4) {
            return c.QueryScoreMoney(first, unused2, u3, u4);
        },
        unused3, unused4);
}

int zf_bank_transport(zf_connection* connection, uint32_t first, int64_t amount) {
    return Request(connection, [=](CNetConnection& c) { return c.BankTransport(first, amount); });
}

int zf_bank_transport_full(zf_connection* connection, uint32_t first, uint16_t unused2,
                           uint16_t unused3, int64_t unused4, int64_t amount) {
    return Request(connection, [=](CNetConnection& c) {
        return c.BankTransport(first, unused2, unused3, unused4, amount);
    });
}

int zf_bind_hardware_id(zf_connection* connection, uint32_t first, const char* hardware_id) {
    return TextRequest(
        connection, [=](CNetConnection& c, const zwchar* h) { return c.BindHardwareId(first, h); },
        hardware_id);
}

int zf_unbind_hardware_id(zf_connection* connection, uint32_t first, const char* second,
                          const char* third, const char* fourth) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* s, const zwchar* t, const zwchar* f) {
            return c.UnBindHardwareId(first, s, t, f);
        },
        second, third, fourth);
}

int zf_ban_mac(zf_connection* connection, uint32_t first, const char* text, int32_t third) {
    return TextRequest(
        connection, [=](CNetConnection& c, const zwchar* t) { return c.BanMac(first, t, third); },
        text);
}

}  // extern "C"
