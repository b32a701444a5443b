// Generated from requests/requests.json by scripts/codegen/target_cpp.py; do not edit.
//
// The request methods of CNetConnection, defined outside connection/: each
// builds its frame with the encoder of requests/fields.h and queues it
// through connection/connection_state.h. A long overload queues exactly the
// frame of its short twin; the arguments it does not send are dropped.
#include "connection/connection_state.h"
#include "requests/fields.h"
#include "zeffram/net_connection.h"

using zf::req::Digest;
using zf::req::I32;
using zf::req::I64;
using zf::req::Queue;
using zf::req::ShortText;
using zf::req::Text;
using zf::req::U32;
using zf::req::U8;

bool CNetConnection::Login(const zwchar* user, const zwchar* password,
                           const zwchar* secondPassword) {
    return Queue<zf::req::kLogin>(*m_shared, Text(user), Digest(password), Digest(secondPassword));
}

void CNetConnection::Logout(unsigned int userId) {
    Queue<zf::req::kLogout>(*m_shared, U32(userId));
}

bool CNetConnection::SendHeartBeat(unsigned int value) {
    return Queue<zf::req::kSendHeartBeat>(*m_shared, U32(value));
}

bool CNetConnection::SitSeat(unsigned int table, unsigned char second, unsigned char third,
                             unsigned char fourth, const zwchar* text) {
    return Queue<zf::req::kSitSeat>(*m_shared, U32(table), U8(second), U8(third), U8(fourth),
                                    Text(text));
}

bool CNetConnection::LeavSeat(unsigned int table, unsigned char second, unsigned char third) {
    return Queue<zf::req::kLeavSeat>(*m_shared, U32(table), U8(second), U8(third));
}

bool CNetConnection::GetGameList(unsigned int gameId) {
    return Queue<zf::req::kGetGameList>(*m_shared, U32(gameId));
}

bool CNetConnection::GetServerList(unsigned int) {
    return Queue<zf::req::kGetServerList>(*m_shared);
}

bool CNetConnection::Signup(unsigned int id, const zwchar* first, const zwchar* second,
                            unsigned int value) {
    return Queue<zf::req::kSignup>(*m_shared, U32(id), Digest(first), Digest(second), U32(value));
}

bool CNetConnection::ReflectServerTime(unsigned int first, unsigned int second) {
    return Queue<zf::req::kReflectServerTime>(*m_shared, U32(first), U32(second));
}

bool CNetConnection::SendChatMsg(unsigned int first, unsigned int second, const zwchar* message,
                                 unsigned int fourth, unsigned char fifth) {
    return Queue<zf::req::kSendChatMsg>(*m_shared, U32(first), U32(fourth), U8(fifth), U32(second),
                                        Text(message));
}

bool CNetConnection::LeaveHall(unsigned int userId) {
    return Queue<zf::req::kLeaveHall>(*m_shared, U32(userId));
}

bool CNetConnection::SetStatus(unsigned int first, unsigned char status) {
    return Queue<zf::req::kSetStatus>(*m_shared, U32(first), U8(status));
}

bool CNetConnection::AccessBank(unsigned int first, long long amount, const zwchar* password) {
    return Queue<zf::req::kAccessBank>(*m_shared, U32(first), Digest(password), I64(amount));
}

bool CNetConnection::AccessBank(unsigned int first, unsigned char, const zwchar*,
                                const zwchar* password, long long amount, unsigned int,
                                unsigned short) {
    return AccessBank(first, amount, password);
}

bool CNetConnection::BindHardwareId(unsigned int first, const zwchar* hardwareId) {
    return Queue<zf::req::kBindHardwareId>(*m_shared, U32(first), Digest(hardwareId));
}

bool CNetConnection::UnBindHardwareId(unsigned int first, const zwchar* second, const zwchar* third,
                                      const zwchar* fourth) {
    return Queue<zf::req::kUnBindHardwareId>(*m_shared, U32(first), Digest(second),
                                             ShortText(third), Digest(fourth));
}

bool CNetConnection::GetClientVer() {
    return Queue<zf::req::kGetClientVer>(*m_shared);
}

bool CNetConnection::ConfirmBankOperation(unsigned int first, unsigned char second,
                                          const zwchar* third, const zwchar* fourth,
                                          long long amount, unsigned int sixth) {
    return Queue<zf::req::kConfirmBankOperation>(*m_shared, U32(first), U8(second), Digest(third),
                                                 Digest(fourth), I64(amount), U32(sixth));
}

bool CNetConnection::Invite(unsigned int first, unsigned int second) {
    return Queue<zf::req::kInvite>(*m_shared, U32(first), U32(second));
}

bool CNetConnection::Call(unsigned int first, unsigned int second) {
    return Queue<zf::req::kCall>(*m_shared, U32(first), U32(second));
}

bool CNetConnection::View(unsigned int table, unsigned char second, unsigned char third) {
    return Queue<zf::req::kView>(*m_shared, U32(table), U8(second), U8(third));
}

bool CNetConnection::QueryScoreMoney(unsigned int first) {
    return Queue<zf::req::kQueryScoreMoney>(*m_shared, U32(first));
}

bool CNetConnection::QueryScoreMoney(unsigned int first, unsigned short, const zwchar*,
                                     const zwchar*) {
    return QueryScoreMoney(first);
}

bool CNetConnection::BankTransport(unsigned int first, long long amount) {
    return Queue<zf::req::kBankTransport>(*m_shared, U32(first), I64(amount));
}

bool CNetConnection::BankTransport(unsigned int first, unsigned short, unsigned short, long long,
                                   long long amount) {
    return BankTransport(first, amount);
}

bool CNetConnection::GoOut(unsigned int first, unsigned int second) {
    return Queue<zf::req::kGoOut>(*m_shared, U32(first), U32(second));
}

bool CNetConnection::Inqueue(unsigned int first, unsigned char second) {
    return Queue<zf::req::kInqueue>(*m_shared, U32(first), U8(second));
}

bool CNetConnection::BanMac(unsigned int first, const zwchar* text, int third) {
    return Queue<zf::req::kBanMac>(*m_shared, U32(first), I32(third), Text(text));
}
