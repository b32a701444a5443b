// Proxy handshakes against a ScriptedProxy: the wire messages the client is
// expected to send and the replies a SOCKS5 proxy gives, and one Connect
// through the scripted proxy with what it came to. Header-only, for suites on
// either library; the library must be started (a suite environment).
#ifndef ZEFFRAM_TESTS_SUPPORT_PROXY_HANDSHAKE_H_
#define ZEFFRAM_TESTS_SUPPORT_PROXY_HANDSHAKE_H_

#include <gtest/gtest.h>

#include <string>

#include "support/bytes.h"
#include "support/scripted_proxy.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"

namespace zf {
namespace test {

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Client messages.
const Bytes kGreeting = {0x05, 0x02, 0x00, 0x02};
// CONNECT to 192.168.1.10:443 (kLiteralTarget).
const Bytes kConnectLiteral = {0x05, 0x01, 0x00, 0x01, 0xC0, 0xA8, 0x01, 0x0A, 0x01, 0xBB};

// Proxy replies.
const Bytes kChooseNone = {0x05, 0x00};
const Bytes kChooseUserPassword = {0x05, 0x02};
const Bytes kAuthGranted = {0x01, 0x00};
const Bytes kConnected = {0x05, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01, 0x1F, 0x90};

// The address target of most handshakes, port 443.
const char* const kLiteralTarget = "192.168.1.10";

// What one Connect through the scripted proxy came to.
struct Outcome {
    bool connected;
    Bytes sent;         // everything the client sent to the proxy
    bool clientClosed;  // the client closed its side (not the proxy giving up)
};

// Starts `proxy` (its script must be complete) and points `connection` at it
// as a proxy of `version`; returns what UseSocks returned (false also when the
// proxy did not start, with a test failure).
inline bool UseScripted(CNetConnection& connection, ScriptedProxy& proxy, unsigned char version,
                        const zwchar* user = nullptr, const zwchar* password = nullptr) {
    if (!proxy.Start()) {
        ADD_FAILURE() << "scripted proxy did not start";
        return false;
    }
    return connection.UseSocks(version, Wide("127.0.0.1").c_str(), proxy.Port(), user, password);
}

// Connects, disconnects again when that worked, and collects what the proxy
// saw once the client has gone.
inline Outcome Open(CNetConnection& connection, ScriptedProxy& proxy) {
    Outcome outcome;
    outcome.connected = connection.Connect();
    if (outcome.connected) {
        connection.Disconnect();
    }
    outcome.clientClosed = proxy.Finish();
    outcome.sent = proxy.Received();
    return outcome;
}

// The common handshake: UseScripted (which must succeed), the target
// kLiteralTarget:443 as an address, then Open.
inline Outcome OpenToLiteral(CNetConnection& connection, ScriptedProxy& proxy,
                             unsigned char version, const zwchar* user = nullptr,
                             const zwchar* password = nullptr) {
    if (!UseScripted(connection, proxy, version, user, password)) {
        ADD_FAILURE() << "UseSocks refused the scripted proxy";
        return Outcome{};
    }
    connection.SetServer(Wide(kLiteralTarget).c_str(), 443, false);
    return Open(connection, proxy);
}

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_SUPPORT_PROXY_HANDSHAKE_H_
