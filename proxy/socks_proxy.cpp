#include "zeffram/socks_proxy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/connect_limit.h"
#include "platform/platform.h"

namespace {

namespace plat = zf::plat;

// SOCKS4 (de-facto protocol), SOCKS5 (RFC 1928) and RFC 1929 numbers.
const unsigned int kSocks4 = 0x04;
const unsigned int kSocks5 = 0x05;
const unsigned int kCommandConnect = 0x01;
const unsigned int kReserved = 0x00;
const unsigned int kMethodNone = 0x00;
const unsigned int kMethodUserPassword = 0x02;
const unsigned int kUserPasswordVersion = 0x01;
const unsigned int kUserPasswordSuccess = 0x00;
const unsigned int kSocks5Succeeded = 0x00;
const unsigned int kSocks4ReplyVersion = 0x00;
const unsigned int kAddressIPv4 = 0x01;
const unsigned int kAddressDomain = 0x03;
const unsigned int kAddressIPv6 = 0x04;

// One client message, built field by field in wire order. Room for the
// longest one, the RFC 1929 request with two 254-byte texts.
class Message {
  public:
    Message& Byte(unsigned int value) {
        m_bytes[m_length++] = static_cast<unsigned char>(value);
        return *this;
    }
    Message& Bytes(const void* data, std::size_t count) {
        std::memcpy(m_bytes + m_length, data, count);
        m_length += count;
        return *this;
    }
    // A count byte followed by the text's bytes, without its NUL.
    Message& CountedText(const char* text) {
        std::size_t length = std::strlen(text);
        return Byte(static_cast<unsigned int>(length)).Bytes(text, length);
    }
    // Host byte order in, network byte order out.
    Message& Port(unsigned short port) {
        return Byte(static_cast<unsigned int>(port) >> 8).Byte(port & 0xFFu);
    }

    const unsigned char* Data() const { return m_bytes; }
    std::size_t Length() const { return m_length; }

  private:
    unsigned char m_bytes[3 + 2 * CSocksProxy::kMaxText];
    std::size_t m_length = 0;
};

// The traffic of one handshake on the blocking socket. Every wait is bounded
// by what is left of kHandshakeTimeoutMs, counted from construction, so the
// steps of one handshake share a single time limit; within Connect also by
// the opening's own limit, whose deadline and cancel end the handshake too.
class Exchange {
  public:
    Exchange(plat::Socket socket, const zf::ConnectLimit* opening)
        : m_socket(socket),
          m_own(CSocksProxy::kHandshakeTimeoutMs, nullptr, 0),
          m_opening(opening) {}

    // One send call that must move the whole message.
    bool Send(const Message& message) {
        const int length = static_cast<int>(message.Length());
        return WaitUntilReady(false) &&
               plat::SocketSend(m_socket, message.Data(), length) == length;
    }

    // Reads exactly `length` bytes, over as many recv calls as the proxy's
    // pieces need. False when the proxy closes, recv fails or time runs out.
    bool Receive(unsigned char* buffer, std::size_t length) {
        std::size_t received = 0;
        while (received < length) {
            if (!WaitUntilReady(true)) {
                return false;
            }
            const int n =
                plat::SocketRecv(m_socket, buffer + received, static_cast<int>(length - received));
            if (n <= 0) {
                return false;
            }
            received += static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    bool WaitUntilReady(bool forReading) {
        if (m_socket == 0) {
            return false;
        }
        while (!m_own.Over() && (m_opening == nullptr || !m_opening->Over())) {
            const int slice = m_opening == nullptr
                                  ? m_own.SliceMs()
                                  : std::min(m_own.SliceMs(), m_opening->SliceMs());
            bool ready = false;
            const int r = plat::WaitSocket(m_socket, forReading ? &ready : nullptr,
                                           forReading ? nullptr : &ready, slice);
            if (r != 0) {
                return r == 1 && ready;
            }
        }
        return false;
    }

    plat::Socket m_socket;
    zf::ConnectLimit m_own;
    const zf::ConnectLimit* m_opening;
};

// SOCKS5 greeting and method selection.
bool NegotiateV5(Exchange& exchange, unsigned char& method) {
    Message greeting;
    // The same two methods are offered whether or not credentials are stored.
    greeting.Byte(kSocks5).Byte(2).Byte(kMethodNone).Byte(kMethodUserPassword);
    unsigned char reply[2];  // version (not examined), chosen method
    if (!exchange.Send(greeting) || !exchange.Receive(reply, sizeof reply)) {
        return false;
    }
    method = reply[1];
    return true;
}

// RFC 1929 user name / password sub-negotiation.
bool AuthenticateV5(Exchange& exchange, const char* user, const char* password) {
    if (user[0] == '\0' || password[0] == '\0') {
        return false;
    }
    Message request;
    request.Byte(kUserPasswordVersion).CountedText(user).CountedText(password);
    unsigned char reply[2];  // version (not examined), status
    return exchange.Send(request) && exchange.Receive(reply, sizeof reply) &&
           reply[1] == kUserPasswordSuccess;
}

// SOCKS5 CONNECT request and reply; the bound address and port are dropped.
bool ConnectV5(Exchange& exchange, const char* host, int kind, unsigned short port) {
    Message request;
    request.Byte(kSocks5).Byte(kCommandConnect).Byte(kReserved);
    if (kind == CSocksProxy::kKindIPv4) {
        const std::uint32_t address = plat::ParseIPv4(host);
        request.Byte(kAddressIPv4).Bytes(&address, sizeof address);
    } else if (kind == CSocksProxy::kKindDomain) {
        request.Byte(kAddressDomain).CountedText(host);
    } else if (kind == CSocksProxy::kKindIPv6) {
        plat::NetAddress address;
        if (!plat::ParseAddress(host, &address) || address.family != 6) {
            return false;
        }
        request.Byte(kAddressIPv6).Bytes(address.bytes, sizeof address.bytes);
    } else {
        return false;
    }
    request.Port(port);
    if (!exchange.Send(request)) {
        return false;
    }

    unsigned char head[4];  // version, reply code, reserved, address type
    if (!exchange.Receive(head, sizeof head) || head[1] != kSocks5Succeeded) {
        return false;
    }
    unsigned char bound[255];
    std::size_t boundLength = 0;
    switch (head[3]) {
        case kAddressIPv4:
            boundLength = 4;
            break;
        case kAddressDomain:
            if (!exchange.Receive(bound, 1)) {
                return false;
            }
            boundLength = bound[0];
            break;
        case kAddressIPv6:
            boundLength = 16;
            break;
        default:
            return false;
    }
    return exchange.Receive(bound, boundLength) && exchange.Receive(bound, 2);
}

// SOCKS4 CONNECT request and reply. A domain target is resolved here, since
// SOCKS4 carries only an address; nothing is sent when it does not resolve.
bool ConnectV4(Exchange& exchange, const char* host, int kind, unsigned short port) {
    std::uint32_t address = 0;
    if (kind == CSocksProxy::kKindDomain) {
        if (!plat::ResolveIPv4(host, &address)) {
            return false;
        }
    } else if (kind == CSocksProxy::kKindIPv4) {
        address = plat::ParseIPv4(host);
    } else {
        return false;
    }
    Message request;
    // The user id is empty: only its terminator goes out.
    request.Byte(kSocks4).Byte(kCommandConnect).Port(port).Bytes(&address, sizeof address).Byte(0);
    unsigned char reply[8];  // reply version, result code, port, address
    return exchange.Send(request) && exchange.Receive(reply, sizeof reply) &&
           reply[0] == kSocks4ReplyVersion;
}

// Copies a NUL-terminated text into a proxy field; false (field unchanged)
// when it is null or longer than the field allows.
bool CopyField(char (&field)[CSocksProxy::kFieldSize], const char* text) {
    if (text == nullptr) {
        return false;
    }
    std::size_t length = 0;
    while (length <= CSocksProxy::kMaxText && text[length] != '\0') {
        ++length;
    }
    if (length > CSocksProxy::kMaxText) {
        return false;
    }
    std::memcpy(field, text, length + 1);
    return true;
}

}  // namespace

CSocksProxy::CSocksProxy()
    : m_version(0),
      m_user(),
      m_password(),
      m_targetHost(),
      m_targetPort(0),
      m_targetKind(kKindIPv4),
      m_socket(0) {}

bool CSocksProxy::SetUser(const char* user) {
    return CopyField(m_user, user);
}

bool CSocksProxy::SetPassword(const char* password) {
    return CopyField(m_password, password);
}

bool CSocksProxy::SetTarget(const char* host, int kind, unsigned short port) {
    m_targetKind = kind;
    m_targetPort = port;
    if (CopyField(m_targetHost, host)) {
        return true;
    }
    // A refused host must not leave the previous target in place to be
    // reached instead: the empty target makes Handshake fail.
    m_targetHost[0] = '\0';
    return false;
}

bool CSocksProxy::Handshake() {
    return Handshake(m_socket, nullptr);
}

bool CSocksProxy::Handshake(std::uintptr_t socket, const zf::ConnectLimit* opening) {
    if (socket == 0 || m_targetHost[0] == '\0') {
        return false;
    }
    Exchange exchange(socket, opening);
    if (m_version == kSocks4) {
        return ConnectV4(exchange, m_targetHost, m_targetKind, m_targetPort);
    }
    if (m_version != kSocks5) {
        return false;
    }
    unsigned char method = 0;
    if (!NegotiateV5(exchange, method)) {
        return false;
    }
    if (method == kMethodUserPassword) {
        if (!AuthenticateV5(exchange, m_user, m_password)) {
            return false;
        }
    } else if (method != kMethodNone) {
        return false;  // among them 0xFF: no acceptable method
    }
    return ConnectV5(exchange, m_targetHost, m_targetKind, m_targetPort);
}

// Each step on its own gets a full time limit of its own.
bool CSocksProxy::Negotiate_V5(unsigned char& method) {
    Exchange exchange(m_socket, nullptr);
    return NegotiateV5(exchange, method);
}

bool CSocksProxy::Authenticate_V5() {
    Exchange exchange(m_socket, nullptr);
    return AuthenticateV5(exchange, m_user, m_password);
}

bool CSocksProxy::Connect_V5() {
    Exchange exchange(m_socket, nullptr);
    return ConnectV5(exchange, m_targetHost, m_targetKind, m_targetPort);
}

bool CSocksProxy::Connect_V4() {
    Exchange exchange(m_socket, nullptr);
    return ConnectV4(exchange, m_targetHost, m_targetKind, m_targetPort);
}
