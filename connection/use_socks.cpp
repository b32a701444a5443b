// UseSocks, which points a connection at a SOCKS proxy through SetServer, and
// IsDomainName. The proxy's settings and handshake are CSocksProxy's
// (proxy/socks_proxy.cpp), which knows nothing of the connection.
#include <cstddef>

#include "platform/platform.h"
#include "proxy/ansi_text.h"
#include "zeffram/net_connection.h"

namespace {

// The ANSI form of a wide proxy credential, with room up to the field limit.
// False when it does not fit (it is never cut).
bool ToProxyText(const zwchar* text, char (&out)[CSocksProxy::kFieldSize]) {
    const std::size_t units = zf::plat::WideLength(text);
    return zf::WideToAnsi(text, units, out, CSocksProxy::kMaxText) > 0 || units == 0;
}

}  // namespace

// A user name or password whose ANSI form is longer than 254 bytes is refused
// like a missing password: the result is false, and the proxy address and
// version (and a user name stored before the refused password) stand. A
// refused user name leaves both credential fields as they were.
bool CNetConnection::UseSocks(unsigned char version, const zwchar* host, unsigned short port,
                              const zwchar* user, const zwchar* password) {
    // With the version at 0, SetServer points the connection itself at the
    // proxy instead of filling the proxy's target.
    m_proxy.m_version = 0;
    if (version == 0 || host == nullptr || host[0] == 0) {
        return true;
    }
    SetServer(host, port, IsDomainName(host));
    m_proxy.m_version = version;

    if (user == nullptr || user[0] == 0) {
        return true;
    }
    char text[CSocksProxy::kFieldSize];
    if (!ToProxyText(user, text) || !m_proxy.SetUser(text)) {
        return false;
    }
    if (password == nullptr || !ToProxyText(password, text)) {
        return false;
    }
    return m_proxy.SetPassword(text);
}

// True unless the host looks like a dotted IPv4 literal: digits and exactly
// three dots. The digits between the dots are not examined, so 999.5.6.7 and
// "..." count as literals; the empty text does not.
bool CNetConnection::IsDomainName(const zwchar* host) {
    const zwchar kDot = 0x2E;
    int dots = 0;
    for (const zwchar* unit = host; *unit != 0; ++unit) {
        if (*unit == kDot) {
            if (++dots > 3) {
                return true;
            }
        } else if (!zf::plat::WideIsDigit(*unit)) {
            return true;
        }
    }
    return dots != 3;
}
