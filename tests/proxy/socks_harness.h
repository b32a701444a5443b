// Shared pieces of the proxy suite: byte helpers, the wire messages the
// client is expected to send, and one Connect through a scripted proxy.
#ifndef ZEFFRAM_TESTS_PROXY_SOCKS_HARNESS_H_
#define ZEFFRAM_TESTS_PROXY_SOCKS_HARNESS_H_

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/scripted_proxy.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"

namespace zf {
namespace test {

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline Bytes Zeros(std::size_t count) {
    return Bytes(count, 0);
}

// Client messages.
const Bytes kGreeting = {0x05, 0x02, 0x00, 0x02};
// CONNECT to 192.168.1.10:443.
const Bytes kConnectLiteral = {0x05, 0x01, 0x00, 0x01, 0xC0, 0xA8, 0x01, 0x0A, 0x01, 0xBB};

// Proxy replies.
const Bytes kChooseNone = {0x05, 0x00};
const Bytes kChooseUserPassword = {0x05, 0x02};
const Bytes kAuthGranted = {0x01, 0x00};
const Bytes kConnected = {0x05, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01, 0x1F, 0x90};

// What one Connect through the scripted proxy came to.
struct Outcome {
    bool connected;
    Bytes sent;         // everything the client sent to the proxy
    bool clientClosed;  // the client closed its side (not the proxy giving up)
};

// The library is started for the whole suite (environment.cpp).
class ProxySuite : public ::testing::Test {
  protected:
    // Starts `proxy` (its script must be complete) and points `connection`
    // at it as a proxy of `version`.
    static bool UseScripted(CNetConnection& connection, ScriptedProxy& proxy, unsigned char version,
                            const zwchar* user = nullptr, const zwchar* password = nullptr) {
        if (!proxy.Start()) {
            ADD_FAILURE() << "scripted proxy did not start";
            return false;
        }
        return connection.UseSocks(version, Wide("127.0.0.1").c_str(), proxy.Port(), user,
                                   password);
    }

    // Connects, disconnects again when that worked, and collects what the
    // proxy saw once the client has gone.
    static Outcome Open(CNetConnection& connection, ScriptedProxy& proxy) {
        Outcome outcome;
        outcome.connected = connection.Connect();
        if (outcome.connected) {
            connection.Disconnect();
        }
        outcome.clientClosed = proxy.Finish();
        outcome.sent = proxy.Received();
        return outcome;
    }
};

}  // namespace test
}  // namespace zf

#endif  // ZEFFRAM_TESTS_PROXY_SOCKS_HARNESS_H_
