// Generated from requests/requests.json by scripts/codegen/target_capi.py; do not edit.
//
// The C interface's request calls: one per request method of CNetConnection,
// the arguments in the same order, texts converted from UTF-8.
#include "capi/request_call.h"

using zf::capi::Request;
using zf::capi::TextRequest;

extern "C" {

int zf_login(zf_connection* connection, const char* user, const char* password,
             const char* second_password) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* user_w, const zwchar* password_w,
            const zwchar* second_password_w) {
            return c.Login(user_w, password_w, second_password_w);
        },
        user, password, second_password);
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

int zf_sit_seat(zf_connection* connection, uint32_t table, uint8_t second, uint8_t third,
                uint8_t fourth, const char* text) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* text_w) {
            return c.SitSeat(table, second, third, fourth, text_w);
        },
        text);
}

int zf_leav_seat(zf_connection* connection, uint32_t table, uint8_t second, uint8_t third) {
    return Request(connection, [=](CNetConnection& c) { return c.LeavSeat(table, second, third); });
}

int zf_get_game_list(zf_connection* connection, uint32_t game_id) {
    return Request(connection, [=](CNetConnection& c) { return c.GetGameList(game_id); });
}

int zf_get_server_list(zf_connection* connection, uint32_t game_id) {
    return Request(connection, [=](CNetConnection& c) { return c.GetServerList(game_id); });
}

int zf_signup(zf_connection* connection, uint32_t id, const char* first, const char* second,
              uint32_t value) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* first_w, const zwchar* second_w) {
            return c.Signup(id, first_w, second_w, value);
        },
        first, second);
}

int zf_reflect_server_time(zf_connection* connection, uint32_t first, uint32_t second) {
    return Request(connection,
                   [=](CNetConnection& c) { return c.ReflectServerTime(first, second); });
}

int zf_send_chat_msg(zf_connection* connection, uint32_t first, uint32_t second,
                     const char* message, uint32_t fourth, uint8_t fifth) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* message_w) {
            return c.SendChatMsg(first, second, message_w, fourth, fifth);
        },
        message);
}

int zf_leave_hall(zf_connection* connection, uint32_t user_id) {
    return Request(connection, [=](CNetConnection& c) { return c.LeaveHall(user_id); });
}

int zf_set_status(zf_connection* connection, uint32_t first, uint8_t status) {
    return Request(connection, [=](CNetConnection& c) { return c.SetStatus(first, status); });
}

int zf_access_bank(zf_connection* connection, uint32_t first, int64_t amount,
                   const char* password) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* password_w) {
            return c.AccessBank(first, amount, password_w);
        },
        password);
}

int zf_access_bank_full(zf_connection* connection, uint32_t first, uint8_t unused2,
                        const char* unused3, const char* password, int64_t amount, uint32_t unused6,
                        uint16_t unused7) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* unused3_w, const zwchar* password_w) {
            return c.AccessBank(first, unused2, unused3_w, password_w, amount, unused6, unused7);
        },
        unused3, password);
}

int zf_bind_hardware_id(zf_connection* connection, uint32_t first, const char* hardware_id) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* hardware_id_w) {
            return c.BindHardwareId(first, hardware_id_w);
        },
        hardware_id);
}

int zf_unbind_hardware_id(zf_connection* connection, uint32_t first, const char* second,
                          const char* third, const char* fourth) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* second_w, const zwchar* third_w,
            const zwchar* fourth_w) {
            return c.UnBindHardwareId(first, second_w, third_w, fourth_w);
        },
        second, third, fourth);
}

int zf_get_client_ver(zf_connection* connection) {
    return Request(connection, [=](CNetConnection& c) { return c.GetClientVer(); });
}

int zf_confirm_bank_operation(zf_connection* connection, uint32_t first, uint8_t second,
                              const char* third, const char* fourth, int64_t amount,
                              uint32_t sixth) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* third_w, const zwchar* fourth_w) {
            return c.ConfirmBankOperation(first, second, third_w, fourth_w, amount, sixth);
        },
        third, fourth);
}

int zf_invite(zf_connection* connection, uint32_t first, uint32_t second) {
    return Request(connection, [=](CNetConnection& c) { return c.Invite(first, second); });
}

int zf_call(zf_connection* connection, uint32_t first, uint32_t second) {
    return Request(connection, [=](CNetConnection& c) { return c.Call(first, second); });
}

int zf_view(zf_connection* connection, uint32_t table, uint8_t second, uint8_t third) {
    return Request(connection, [=](CNetConnection& c) { return c.View(table, second, third); });
}

int zf_query_score_money(zf_connection* connection, uint32_t first) {
    return Request(connection, [=](CNetConnection& c) { return c.QueryScoreMoney(first); });
}

int zf_query_score_money_full(zf_connection* connection, uint32_t first, uint16_t unused2,
                              const char* unused3, const char* unused4) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* unused3_w, const zwchar* unused4_w) {
            return c.QueryScoreMoney(first, unused2, unused3_w, unused4_w);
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

int zf_go_out(zf_connection* connection, uint32_t first, uint32_t second) {
    return Request(connection, [=](CNetConnection& c) { return c.GoOut(first, second); });
}

int zf_inqueue(zf_connection* connection, uint32_t first, uint8_t second) {
    return Request(connection, [=](CNetConnection& c) { return c.Inqueue(first, second); });
}

int zf_ban_mac(zf_connection* connection, uint32_t first, const char* text, int32_t third) {
    return TextRequest(
        connection,
        [=](CNetConnection& c, const zwchar* text_w) { return c.BanMac(first, text_w, third); },
        text);
}

}  // extern "C"
