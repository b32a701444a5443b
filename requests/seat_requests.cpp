// Part of CNetConnection defined outside connection/: the request methods build
// their frames here and queue them through connection/connection_state.h.
//
// Table and seat requests.
#include "connection/connection_state.h"
#include "requests/fields.h"
#include "zeffram/net_connection.h"

using zf::req::Queue;
using zf::req::Text;
using zf::req::U32;
using zf::req::U8;

// The only request here with a variable-size field: its frame is sized at run time, and an
// overlong text makes it return false before anything is queued. The requests below have
// fixed-size fields only, so for them false can come only from the append.
bool CNetConnection::SitSeat(unsigned int table, unsigned char second, unsigned char third,
                             unsigned char fourth, const zwchar* text) {
    return Queue<zf::req::kSitSeat>(*m_shared, U32(table), U8(second), U8(third), U8(fourth),
                                    Text(text));
}

bool CNetConnection::LeavSeat(unsigned int table, unsigned char second, unsigned char third) {
    return Queue<zf::req::kLeavSeat>(*m_shared, U32(table), U8(second), U8(third));
}

// Same field kinds as LeavSeat, so only the command code tells the two frames apart; the
// compile-time layout check would not notice the codes being swapped.
bool CNetConnection::View(unsigned int table, unsigned char second, unsigned char third) {
    return Queue<zf::req::kView>(*m_shared, U32(table), U8(second), U8(third));
}

bool CNetConnection::SetStatus(unsigned int first, unsigned char status) {
    return Queue<zf::req::kSetStatus>(*m_shared, U32(first), U8(status));
}

// Shares its field kinds with SetStatus, so the layout check cannot tell these two apart either.
bool CNetConnection::Inqueue(unsigned int first, unsigned char second) {
    return Queue<zf::req::kInqueue>(*m_shared, U32(first), U8(second));
}

// Invite, Call and GoOut each send two U32 fields. Swapped arguments still compile, so the order
// written here is what fixes the wire order.
bool CNetConnection::Invite(unsigned int first, unsigned int second) {
    return Queue<zf::req::kInvite>(*m_shared, U32(first), U32(second));
}

bool CNetConnection::Call(unsigned int first, unsigned int second) {
    return Queue<zf::req::kCall>(*m_shared, U32(first), U32(second));
}

bool CNetConnection::GoOut(unsigned int first, unsigned int second) {
    return Queue<zf::req::kGoOut>(*m_shared, U32(first), U32(second));
}
