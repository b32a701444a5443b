/// \file
/// CSocksProxy: the SOCKS4 / SOCKS5 settings and handshake of a connection.
#ifndef ZEFFRAM_SOCKS_PROXY_H_
#define ZEFFRAM_SOCKS_PROXY_H_

#include <cstdint>

#include "zeffram/export.h"

class CNetConnection;
namespace zf {
class ConnectLimit;
}

/// CSocksProxy: the proxy settings of one connection (version, credentials,
/// the lobby server as the proxy's target) and the client side of the SOCKS4 /
/// SOCKS5 (RFC 1928, RFC 1929) CONNECT handshake on an already connected,
/// blocking socket. A plain value object embedded in every CNetConnection.
///
/// Text fields hold at most 254 bytes plus the NUL; longer values are refused
/// (the setter returns false): the credentials stay as they were, the target
/// host becomes empty so that no earlier target is reached.
///
/// Each reply field is read completely (TCP may deliver it in pieces), and the
/// whole handshake is bounded by kHandshakeTimeoutMs: a proxy that stays
/// silent makes Handshake fail instead of blocking for ever.
///
/// Thread safety: none; used by the thread that configures and opens the
/// connection, before its daemon thread exists.
///
/// Applications configure it through CNetConnection::UseSocks and
/// CNetConnection::SetServer; the members below serve tests and derived
/// uses.
class ZEFFRAM_API CSocksProxy {
  public:
    /// Sizes of the text fields: 255 bytes, at most 254 of text and a NUL.
    enum { kFieldSize = 255, kMaxText = kFieldSize - 1 };
    /// Target address kinds (SOCKS5's address types): a dotted IPv4 literal,
    /// or a host name that the proxy resolves; addition: an IPv6 literal
    /// (SOCKS5 only; SetServer refuses it for SOCKS4).
    enum { kKindIPv4 = 1, kKindDomain = 3, kKindIPv6 = 4 };
    /// Time limit of a whole handshake (and of each step called on its own),
    /// in milliseconds.
    static const unsigned int kHandshakeTimeoutMs = 10000;

    /// No proxy (version 0), empty texts, target kind kKindIPv4, port 0, no
    /// socket.
    CSocksProxy();

    /// Copies the SOCKS5 user name (ANSI code page on Windows, UTF-8
    /// elsewhere), with its NUL, into its field; false (field unchanged) for a
    /// null text or one longer than 254 bytes.
    bool SetUser(const char* user);
    /// Copies the SOCKS5 password as SetUser copies the user name; false
    /// (field unchanged) for a null text or one longer than 254 bytes.
    bool SetPassword(const char* password);
    /// Stores the lobby server as the proxy's target.
    /// \param host a host name or dotted IPv4 literal; never resolved here.
    /// \param kind kKindIPv4 or kKindDomain; stored in any case.
    /// \param port the lobby server's port, host byte order; stored in any
    ///     case.
    /// \return false for a null host or one longer than 254 bytes: the target
    ///     host is then left empty, and Handshake fails instead of reaching an
    ///     earlier one.
    bool SetTarget(const char* host, int kind, unsigned short port);

    /// Runs the exchange that the proxy version selects (4: Connect_V4; 5:
    /// Negotiate_V5, then Authenticate_V5 when the proxy chose user name and
    /// password, then Connect_V5) on the handshake socket, blocking the
    /// calling thread for at most kHandshakeTimeoutMs. False at once when no
    /// socket or no target host is stored, for another version, for a
    /// refusal, a malformed reply or the time limit. Sets no error number.
    bool Handshake();
    /// SOCKS5 greeting offering "no authentication" and "user name and
    /// password"; true with the proxy's choice in method once its reply came.
    bool Negotiate_V5(unsigned char& method);
    /// RFC 1929 user name and password; false without sending anything when
    /// either is empty, or when the proxy refuses them.
    bool Authenticate_V5();
    /// SOCKS5 CONNECT to the target (an IPv4 address, an IPv6 address, or
    /// the host name for the proxy to resolve); true when the proxy reports
    /// success and its whole reply has been read.
    bool Connect_V5();
    /// SOCKS4 CONNECT to the target, resolved on this machine for
    /// kKindDomain (false without sending anything when it does not
    /// resolve); true when the reply's first byte is 0.
    bool Connect_V4();

  private:
    friend class CNetConnection;

    // Handshake on the given socket for Connect: also bounded by the
    // opening's deadline and ended by its cancel.
    ZEFFRAM_LOCAL bool Handshake(std::uintptr_t socket, const zf::ConnectLimit* opening);

    unsigned char m_version;
    char m_user[kFieldSize];
    char m_password[kFieldSize];
    char m_targetHost[kFieldSize];
    unsigned short m_targetPort;
    int m_targetKind;
    std::uintptr_t m_socket;  // the connection's socket during Handshake; 0 = none
};

#endif  // ZEFFRAM_SOCKS_PROXY_H_
