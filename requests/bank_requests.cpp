// Part of CNetConnection defined outside connection/: the request methods build
// their frames here and queue them through connection/connection_state.h.
//
// Bank and account-protection requests. The long overloads of AccessBank,
// QueryScoreMoney and BankTransport accept arguments they do not send: each
// queues exactly the frame of its shorter twin.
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

bool CNetConnection::AccessBank(unsigned int first, long long amount, const zwchar* password) {
    return Queue<zf::req::kAccessBank>(*m_shared, U32(first), Digest(password), I64(amount));
}

bool CNetConnection::AccessBank(unsigned int first, unsigned char, const zwchar*,
                                const zwchar* password, long long amount, unsigned int,
                                unsigned short) {
    return AccessBank(first, amount, password);
}

bool CNetConnection::ConfirmBankOperation(unsigned int first, unsigned char second,
                                          const zwchar* third, const zwchar* fourth,
                                          long long amount, unsigned int sixth) {
    return Queue<zf::req::kConfirmBankOperation>(*m_shared, U32(first), U8(second), Digest(third),
                                                 Digest(fourth), I64(amount), U32(sixth));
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

bool CNetConnection::BindHardwareId(unsigned int first, const zwchar* hardwareId) {
    return Queue<zf::req::kBindHardwareId>(*m_shared, U32(first), Digest(hardwareId));
}

// The third text travels as UTF-8 in a short text field.
bool CNetConnection::UnBindHardwareId(unsigned int first, const zwchar* second, const zwchar* third,
                                      const zwchar* fourth) {
    return Queue<zf::req::kUnBindHardwareId>(*m_shared, U32(first), Digest(second),
                                             ShortText(third), Digest(fourth));
}

// The one V110 request: numbered by the sequence counter, scrambled, closed
// by the trailer. Its text holds at most 65,514 UTF-8 bytes.
bool CNetConnection::BanMac(unsigned int first, const zwchar* text, int third) {
    return Queue<zf::req::kBanMac>(*m_shared, U32(first), I32(third), Text(text));
}
