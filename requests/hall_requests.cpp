// Part of CNetConnection defined outside connection/: the request methods build
// their frames here and queue them through connection/connection_state.h.
//
// The lobby's own requests: client version, game and server lists, login,
// sign-up, logout, heartbeat, server time, leaving the hall and chat.
#include "connection/connection_state.h"
#include "requests/fields.h"
#include "zeffram/net_connection.h"

using zf::req::Digest;
using zf::req::Queue;
using zf::req::Text;
using zf::req::U32;
using zf::req::U8;

bool CNetConnection::GetClientVer() {
    return Queue<zf::req::kGetClientVer>(*m_shared);
}

bool CNetConnection::GetGameList(unsigned int gameId) {
    return Queue<zf::req::kGetGameList>(*m_shared, U32(gameId));
}

// The game id is accepted and not sent.
bool CNetConnection::GetServerList(unsigned int) {
    return Queue<zf::req::kGetServerList>(*m_shared);
}

bool CNetConnection::Login(const zwchar* user, const zwchar* password,
                           const zwchar* secondPassword) {
    return Queue<zf::req::kLogin>(*m_shared, Text(user), Digest(password), Digest(secondPassword));
}

bool CNetConnection::Signup(unsigned int id, const zwchar* first, const zwchar* second,
                            unsigned int value) {
    return Queue<zf::req::kSignup>(*m_shared, U32(id), Digest(first), Digest(second), U32(value));
}

void CNetConnection::Logout(unsigned int userId) {
    Queue<zf::req::kLogout>(*m_shared, U32(userId));
}

bool CNetConnection::SendHeartBeat(unsigned int value) {
    return Queue<zf::req::kSendHeartBeat>(*m_shared, U32(value));
}

bool CNetConnection::ReflectServerTime(unsigned int first, unsigned int second) {
    return Queue<zf::req::kReflectServerTime>(*m_shared, U32(first), U32(second));
}

bool CNetConnection::LeaveHall(unsigned int userId) {
    return Queue<zf::req::kLeaveHall>(*m_shared, U32(userId));
}

bool CNetConnection::SendChatMsg(unsigned int first, unsigned int second, const zwchar* message,
                                 unsigned int fourth, unsigned char fifth) {
    return Queue<zf::req::kSendChatMsg>(*m_shared, U32(first), U32(fourth), U8(fifth), U32(second),
                                        Text(message));
}
