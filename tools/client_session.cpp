/*
 * Opens a connection to the lobby server, directly or through a SOCKS proxy, and reports what
 * arrives on it as console lines. OpenConnection sets up the connection, connects and then
 * announces success on the session. The session's callbacks write a line per frame or debug
 * message, count frames by command and note a reset, while WaitFor blocks on those counts. One
 * mutex guards the counts, the reset flag and the held lines. Callback lines are held until
 * AnnounceConnected, so that they follow "connected".
 */
#include "tools/client_session.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "tools/decode.h"
#include "tools/secret.h"
#include "tools/text.h"
#include "zeffram/net_package.h"
#include "zeffram/zeffram.h"

namespace zf {
namespace tools {
namespace {

// The package version that selects a V100 frame; a package made over a
// received payload only reads, so any version would do.
const unsigned short kPackageVersion = 0x0100;

// True for a numeric IPv6 literal, as the library takes one.
bool IsIPv6Literal(const std::string& host) {
    plat::NetAddress address;
    return plat::ParseAddress(host.c_str(), &address) && address.family == 6;
}

// "HOST:PORT" (a HOST without colons or brackets) or "[IPV6]:PORT", with a
// port of 1..65535.
bool ParsePlainEndpoint(const std::string& text, Endpoint* endpoint) {
    // The last colon splits off the port, so the colons inside brackets stay with the host:
    // "[::1]:9000" gives "::1" and 9000.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return false;
    std::string host = text.substr(0, colon);
    if (!host.empty() && host[0] == '[') {
        // The size test refuses "[]". "[::1]" without a port fails here too: its last colon lies
        // inside the brackets, which leaves "[:" as the host.
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
        if (!IsIPv6Literal(host)) return false;
    } else if (host.empty() || host.find_first_of(":[]") != std::string::npos) {
        return false;
    }
    const std::string port = text.substr(colon + 1);
    // At most five digits keep strtoul far from overflow, and the digit test refuses the signs and
    // spaces it would accept.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long value = std::strtoul(port.c_str(), nullptr, 10);
    if (value == 0 || value > 65535) return false;
    endpoint->host = host;
    endpoint->port = static_cast<std::uint16_t>(value);
    return true;
}

// The address without its "lobby://" (in any case).
std::string StripScheme(const std::string& text) {
    static const char kScheme[] = "lobby://";
    const std::size_t n = sizeof kScheme - 1;
    if (text.size() < n) return text;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return text;
    }
    return text.substr(n);
}

}  // namespace

bool ParseEndpoint(const std::string& text, Endpoint* endpoint) {
    return EndpointProblem(text).empty() && ParsePlainEndpoint(StripScheme(text), endpoint);
}

std::string EndpointProblem(const std::string& text) {
    const std::string rest = StripScheme(text);
    const std::size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        return "'" + text + "' has the scheme '" + rest.substr(0, scheme + 3) +
               "': only lobby:// is understood";
    }
    if (!rest.empty() && rest[0] != '[' && rest.find(':') != rest.rfind(':')) {
        return "'" + text + "' is not an address: write an IPv6 address in brackets, [IPV6]:PORT";
    }
    Endpoint endpoint;
    if (!ParsePlainEndpoint(rest, &endpoint)) {
        return "'" + text +
               "' is not an address: HOST:PORT, lobby://HOST:PORT or [IPV6]:PORT with a port "
               "1..65535";
    }
    return std::string();
}

std::string ToString(const Endpoint& endpoint) {
    const bool ipv6 = endpoint.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

bool OpenConnection(CNetConnection& connection, const Endpoint& server, const ProxySettings& proxy,
                    ClientSession& session, std::string* error) {
    std::string route = "the lobby server " + ToString(server);
    // The first address dialled: the proxy, or the server itself.
    const Endpoint& first = proxy.version != 0 ? proxy.at : server;
    plat::NetAddress literal;
    std::vector<plat::NetAddress> resolved;
    // The lookup serves only the error message; the addresses found are not used further. With a
    // proxy, only the proxy's name is looked up, not the server's.
    if (!plat::ParseAddress(first.host.c_str(), &literal) &&
        plat::ResolveAll(first.host.c_str(), &resolved) != 0) {
        *error = "cannot resolve the host name '" + first.host + "'";
        return false;
    }
    if (proxy.version != 0) {
        const std::string kind = "SOCKS" + std::to_string(proxy.version);
        route += " through the " + kind + " proxy " + ToString(proxy.at);
        const zwstring host = WidenSystemText(proxy.at.host);
        const zwstring user = WidenSystemText(proxy.user);
        zwstring password = WidenSystemText(proxy.password);
        // An empty user means no credentials: both pointers are null, even if a password was set.
        connection.UseSocks(proxy.version, host.c_str(), proxy.at.port,
                            proxy.user.empty() ? nullptr : user.c_str(),
                            proxy.user.empty() ? nullptr : password.c_str());
        Wipe(&password);
        session.Status("proxy: " + kind + " " + ToString(proxy.at) +
                       (proxy.user.empty() ? "" : ", user " + proxy.user + ", password given"));
    }
    connection.SetServerHost(server.host.c_str(), server.port);
    session.Status("connecting to " + route);
    if (connection.Connect()) {
        session.AnnounceConnected();
        return true;
    }
    // The more specific causes are tried first. The last branch names the address dialled first,
    // which is the proxy when one is set.
    const int code = connection.GetLastError();
    if (connection.GetProxyError() == kZefframErrorProxyHandshake) {
        *error = "the proxy " + ToString(proxy.at) + " did not open the way to " +
                 ToString(server) + " (refused, wrong credentials, or no SOCKS" +
                 std::to_string(proxy.version) + " there)";
    } else if (code == plat::kWsaAfNoSupport && proxy.version == 4) {
        *error = "the SOCKS4 proxy " + ToString(proxy.at) + " cannot carry the IPv6 address " +
                 ToString(server) + " (SOCKS5 can)";
    } else {
        *error =
            "cannot connect to " + ToString(first) + ": socket error " + GetZefframErrorText(code);
    }
    return false;
}

std::string DescribeStatistics(CNetConnection& connection) {
    CNetConnectionStatistics s;
    s.size = sizeof s;
    connection.GetStatistics(&s);
    const auto n = [](unsigned long long v) { return std::to_string(v); };
    std::string line =
        "statistics: sent " + CountOf(s.framesSent, "frame") + " (" + CountOf(s.bytesSent, "byte") +
        "), received " + CountOf(s.framesReceived, "frame") + " (" +
        CountOf(s.bytesReceived, "byte") + "), " + n(s.framesRefused) + " refused, queued " +
        CountOf(s.queuedBytes, "byte") + " (most " + n(s.mostQueuedBytes) + "), " +
        CountOf(s.connects, "connect") + ", " + CountOf(s.resets, "reset");
    static const char* const kReasons[] = {"none", "server closed", "socket error",
                                           "malformed frame"};
    if (s.resets != 0 && s.lastResetReason >= 0 && s.lastResetReason < 4) {
        line += std::string(" (last: ") + kReasons[s.lastResetReason] + ")";
    }
    // A negative time means that no frame has come, and is tested before the cast, which would
    // turn -1 into a huge number.
    line +=
        s.msSinceLastFrame < 0
            ? ", no frame received"
            : ", last frame " + n(static_cast<unsigned long long>(s.msSinceLastFrame)) + " ms ago";
    return line;
}

std::string ReadAsReply(unsigned short command, unsigned int length, unsigned char* payload) {
    CNetPackage package;
    // Six bytes are the smallest reply, four of status and two of text count, so this also guards
    // the reads of payload[4] and payload[5] below.
    if (length < 6 ||
        !package.Create(kPackageVersion, command, static_cast<int>(length), payload)) {
        return std::string();
    }
    unsigned int status = 0;
    package >> status;
    zwstring text;
    const unsigned int used = package.ReadString(text);
    // The text's count must cover exactly the bytes after it.
    const unsigned int count = payload[4] | static_cast<unsigned int>(payload[5]) << 8;
    // The count is little-endian: bytes 5 and 0 mean five bytes of text, in a payload of 4 + 2 + 5
    // = 11 bytes. The empty result tells OnCommand to show the hexadecimal bytes alone.
    if (used != 2 + count || package.GetDataSize() != length) return std::string();
    const std::string utf8 = ToUtf8(text);
    return "status=" + std::to_string(status) +
           " text=" + QuoteText(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

ClientSession::ClientSession(Console& console, std::string prefix, StatusTo status)
    : m_console(console), m_prefix(std::move(prefix)), m_status(status) {}

// Frame lines go to Out and error lines to Err whatever m_status is; a status line follows
// m_status and is dropped if that names neither stream. The caller must hold m_lock.
void ClientSession::Write(Kind kind, const std::string& text) {
    if (kind == kFrameLine || (kind == kStatusLine && m_status == kStatusToOut)) {
        m_console.Out(m_prefix + text);
    } else if (kind == kErrorLine || m_status == kStatusToErr) {
        m_console.Err(m_prefix + text);
    }
}

void ClientSession::Emit(Kind kind, const std::string& text) {
    // Also needs m_lock held. If Connect fails, nothing announces the session and the held lines
    // stay unwritten.
    if (m_announced) {
        Write(kind, text);
    } else {
        m_held.push_back({kind, text});
    }
}

void ClientSession::Status(const std::string& line) {
    // The mutex is not recursive, so Status must not be called with it held. Writing directly, not
    // through Emit, lets "connecting to" appear before the announcement.
    std::lock_guard<std::mutex> guard(m_lock);
    Write(kStatusLine, line);
}

void ClientSession::AnnounceConnected() {
    std::lock_guard<std::mutex> guard(m_lock);
    Write(kStatusLine, "connected");
    // Setting the flag and writing the held lines under one lock keeps the order of arrival: a
    // callback that comes in meanwhile waits, and its line follows the held ones.
    m_announced = true;
    for (const Line& line : m_held) Write(line.kind, line.text);
    m_held.clear();
}

bool ClientSession::OnCommand(CNetConnection*, unsigned short, unsigned short command,
                              unsigned int length, unsigned char* payload) {
    std::string line = "<- " + CommandName(command) + " len " + std::to_string(length);
    if (length != 0) line += ": " + Hex(payload, length);
    const std::string reading = ReadAsReply(command, length, payload);
    if (!reading.empty()) line += " | " + reading;
    std::lock_guard<std::mutex> guard(m_lock);
    Emit(kFrameLine, line);
    // Counted even while the line is held, so WaitFor also sees frames that came before the
    // announcement.
    ++m_received[command];
    ++m_total;
    m_changed.notify_all();
    return true;
}

// Runs on the daemon thread before it closes the socket, so the error that
// ended the connection is still the last one.
void ClientSession::OnReset(CNetConnection* connection) {
    const std::string reason =
        GetZefframResetText(connection->GetResetReason(), connection->GetLastError());
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the first reset writes its reason. m_reset then stays set, so later calls of WaitFor
    // return without waiting.
    if (!m_reset) Emit(kErrorLine, "!! " + reason);
    m_reset = true;
    m_changed.notify_all();
}

void ClientSession::DebugLine(const zwchar* line, void* context) {
    ClientSession* session = static_cast<ClientSession*>(context);
    std::string text = ToUtf8(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::lock_guard<std::mutex> guard(session->m_lock);
    session->Emit(kStatusLine, "debug: " + text);
}

std::size_t ClientSession::Received() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_total;
}

std::size_t ClientSession::ReceivedOf(std::uint16_t command) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Using find instead of [] keeps a query from adding a zero entry to the map that WaitFor's
    // condition sees.
    const auto it = m_received.find(command);
    return it == m_received.end() ? 0 : it->second;
}

bool ClientSession::WasReset() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reset;
}

bool ClientSession::WaitFor(
    int timeoutMs, const std::function<bool(const std::map<std::uint16_t, std::size_t>&)>& cond) {
    std::unique_lock<std::mutex> guard(m_lock);
    // cond runs with m_lock held, so it must look only at the map it is given; calling Received or
    // WasReset from it would deadlock.
    m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                       [&] { return m_reset || cond(m_received); });
    // The condition decides, not what ended the wait: if the expected replies were counted before
    // a reset, the result is still true, while a reset or time-out without them gives false.
    return cond(m_received);
}

}  // namespace tools
}  // namespace zf
