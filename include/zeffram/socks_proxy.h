// CSocksProxy: the proxy settings of one connection (version, credentials,
// the lobby server as the proxy's target) and the client side of the SOCKS4 /
// SOCKS5 (RFC 1928, RFC 1929) CONNECT handshake on an already connected,
// blocking socket. A plain value object embedded in every CNetConnection.
//
// Text fields hold at most 254 bytes plus the NUL; longer values are refused
// (the setter returns false): the credentials stay as they were, the target
// host becomes empty so that no earlier target is reached.
//
// Each reply field is read completely (TCP may deliver it in pieces), and the
// whole handshake is bounded by kHandshakeTimeoutMs: a proxy that stays
// silent makes Handshake fail instead of blocking for ever.
//
// Thread safety: none; used by the thread that configures and opens the
// connection, before its daemon thread exists.
#ifndef ZEFFRAM_SOCKS_PROXY_H_
#define ZEFFRAM_SOCKS_PROXY_H_

#include <cstdint>

#include "zeffram/export.h"

class CNetConnection;
namespace zf {
class ConnectLimit;
}

class ZEFFRAM_API CSocksProxy {
public:
    enum { kFieldSize = 255, kMaxText = kFieldSize - 1 };
    enum { kKindIPv4 = 1, kKindDomain = 3 };
    static const unsigned int kHandshakeTimeoutMs = 10000;

    CSocksProxy();

    // Copy the text, with its NUL, into the field; false (field unchanged)
    // for a null text or one longer than 254 bytes.
    bool SetUser(const char* user);
    bool SetPassword(const char* password);
    // kind: kKindIPv4 or kKindDomain; kind and port are stored in any case.
    // False for a null host or one longer than 254 bytes: the target host is
    // then left empty, and Handshake fails instead of reaching an earlier one.
    bool SetTarget(const char* host, int kind, unsigned short port);

    // Runs the exchange that the proxy version selects on the handshake socket;
    // false at once when no socket or no target host is stored. The steps
    // below, called on their own, each get the full time limit.
    bool Handshake();
    bool Negotiate_V5(unsigned char& method);
    bool Authenticate_V5();
    bool Connect_V5();
    bool Connect_V4();

private:
    friend class CNetConnection;

    // Handshake on the given socket for Connect: also bounded by the
    // opening's deadline and ended by its cancel.
    bool Handshake(std::uintptr_t socket, const zf::ConnectLimit* opening);

    unsigned char m_version;
    char m_user[kFieldSize];
    char m_password[kFieldSize];
    char m_targetHost[kFieldSize];
    unsigned short m_targetPort;
    int m_targetKind;
    std::uintptr_t m_socket;  // the connection's socket during Handshake; 0 = none
};

#endif  // ZEFFRAM_SOCKS_PROXY_H_
