// The lobby's own requests: client version, game and server lists, login,
// sign-up, logout, heartbeat, server time, leaving the hall and chat.
#include "requests/fields.h"
#include "zeffram/net_connection.h"

using zf::req::Digest;
using zf::req::Queue;
using zf::req::Text;
using zf::req::U32;
using zf::req::U8;

bool CNetConnection::GetClientVer() {
    return Queue<zf::req::kGetClientVer>(*this);
}

bool CNetConnection::GetGameList(unsigned int gameId) {
    return Queue<zf::req::kGetGameList>(*this, U32(gameId));
}

// The game id is accepted and not sent.
bool CNetConnection::GetServerList(unsigned int) {
    return Queue<zf::req::kGetServerList>(*this);
}

bool CNetConnection::Login(const zwchar* user, const zwchar* password,
                           const zwchar* secondPassword) {
    return Queue<zf::req::kLogin>(*this, Text(user), Digest(password), Digest(secondPassword));
}

bool CNetConnection::Signup(unsigned int id, const zwchar* first, const zwchar* second,
                            unsigned int value) {
    return Queue<zf::req::kSignup>(*this, U32(id), Digest(first), Digest(second), U32(value));
}

void CNetConnection::Logout(unsigned int userId) {
    Queue<zf::req::kLogout>(*this, U32(userId));
}

bool CNetConnection::SendHeartBeat(unsigned int value) {
    return Queue<zf::req::kSendHeartBeat>(*this, U32(value));
}

bool CNetConnection::ReflectServerTime(unsigned int first, unsigned int second) {
    return Queue<zf::req::kReflectServerTime>(*this, U32(first), U32(second));
}

bool CNetConnection::LeaveHall(unsigned int userId) {
    return Queue<zf::req::kLeaveHall>(*this, U32(userId));
}

bool CNetConnection::SendChatMsg(unsigned int first, unsigned int second, const zwchar* message,
                                 unsigned int fourth, unsigned char fifth) {
    return Queue<zf::req::kSendChatMsg>(*this, U32(first), U32(fourth), U8(fifth), U32(second),
                                        Text(message));
}
