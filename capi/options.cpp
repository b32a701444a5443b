// Generated from connection/options.json by scripts/codegen/target_options_capi.py; do not edit.
//
// The C interface's option calls: each forwards to its CNetConnection method.
#include <cstring>

#include "capi/guard.h"
#include "capi/handles.h"
#include "capi/text.h"

using zf::capi::Flag;
using zf::capi::Guard;
using zf::capi::GuardVoid;

extern "C" {

int zf_set_pacing(zf_connection* connection, int pacing) {
    return Guard(connection, 0, [&](zf_connection& c) {
        // Checked before the conversion: a number outside the enumeration
        // is no value of it.
        if (pacing != ZF_PACING_DEFAULT && pacing != ZF_PACING_THROUGHPUT) return 0;
        return Flag(c.connection.SetPacing(static_cast<CNetConnection::Pacing>(pacing)));
    });
}

int zf_set_address_racing(zf_connection* connection, int race) {
    return Guard(connection, 0, [&](zf_connection& c) {
        c.connection.SetAddressRacing(race != 0);
        return 1;
    });
}

int zf_set_connect_timeout(zf_connection* connection, uint32_t milliseconds) {
    return Guard(connection, 0, [&](zf_connection& c) {
        return Flag(c.connection.SetConnectTimeout(milliseconds));
    });
}

int zf_start_heartbeat(zf_connection* connection, uint32_t interval) {
    return Guard(connection, 0,
                 [&](zf_connection& c) { return Flag(c.connection.StartHeartBeat(interval)); });
}

void zf_end_heartbeat(zf_connection* connection) {
    GuardVoid(connection, [](zf_connection& c) { c.connection.EndHeartBeat(); });
}

int zf_use_socks(zf_connection* connection, uint8_t version, const char* host, uint16_t port,
                 const char* user, const char* password) {
    return Guard(connection, 0, [&](zf_connection& c) {
        // Refused before anything changes: a version that no handshake
        // speaks, and a proxy host that no SOCKS field can carry.
        if (version != 0 && version != 4 && version != 5) return 0;
        if (version != 0 && host != nullptr && std::strlen(host) > CSocksProxy::kMaxText) return 0;
        const zf::capi::WideArg h(host), u(user), p(password);
        if (!h.Ok() || !u.Ok() || !p.Ok()) return 0;
        return Flag(c.connection.UseSocks(version, h.Get(), port, u.Get(), p.Get()));
    });
}

void zf_reset_statistics(zf_connection* connection) {
    GuardVoid(connection, [](zf_connection& c) { c.connection.ResetStatistics(); });
}

}  // extern "C"
