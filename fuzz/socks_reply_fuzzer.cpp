// The SOCKS client handshake against a scripted proxy whose replies are the
// fuzzer's input. Input: one control byte (proxy version 4 or 5, IPv4 or
// domain target, with or without credentials), then the proxy's reply bytes.
// A loopback proxy thread accepts each connection, writes the reply bytes,
// and shuts the socket down, so every read the client makes past them ends
// at once instead of waiting for the handshake's time limit.
//
// Invariants: Connect returns (true or false) without crashing; a failed
// Connect leaves the connect count at 0, no daemon thread, and the stored
// error either as it was or the handshake's own number (the TCP connect
// itself succeeded, and every read ends at once).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "platform/platform.h"
#include "support/connection_peer.h"
#include "support/wide_text.h"
#include "zeffram/net_connection.h"
#include "zeffram/zeffram.h"

namespace {

namespace plat = zf::plat;

// One listener and one thread for the whole run (a fixture per input would
// cost a thread and a port per execution). One connection at a time: the
// fuzzer hands it the reply, the proxy thread answers with it and closes once
// the fuzzer is done with the connection.
class ReplyingProxy {
  public:
    ReplyingProxy() {
        m_listener = plat::TcpListenLoopback(0, &m_port);
        FUZZ_CHECK(m_listener != plat::kInvalidSocket);
        std::thread([this] { Serve(); }).detach();
    }
    std::uint16_t Port() const { return m_port; }

    void Script(const unsigned char* reply, std::size_t n) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_reply.assign(reply, reply + n);
    }
    // Lets the proxy close the connection, and waits until it has, so that
    // the next Connect meets the next accept.
    void Finish() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_finish = true;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return !m_finish; });
    }

  private:
    void Serve() {
        for (;;) {
            const plat::Socket s = plat::SocketAccept(m_listener);
            FUZZ_CHECK(s != plat::kInvalidSocket);
            std::vector<unsigned char> reply;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                reply = m_reply;
            }
            std::size_t sent = 0;
            while (sent < reply.size()) {
                const int r =
                    plat::SocketSend(s, reply.data() + sent, static_cast<int>(reply.size() - sent));
                if (r <= 0) break;
                sent += static_cast<std::size_t>(r);
            }
            plat::SocketShutdownBoth(s);
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [this] { return m_finish; });
            plat::SocketClose(s);
            m_finish = false;
            m_changed.notify_all();
        }
    }

    plat::Socket m_listener;
    std::uint16_t m_port = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<unsigned char> m_reply;
    bool m_finish = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(InitZeffram(nullptr));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ReplyingProxy* proxy = new ReplyingProxy;
    static CNetConnection* connection = new CNetConnection;
    if (size < 1) return 0;
    const unsigned char control = data[0];
    const bool socks4 = (control & 1) != 0;
    const bool domain = (control & 2) != 0;
    const bool credentials = (control & 4) != 0;

    CNetConnection& c = *connection;
    static const zwstring host = zf::test::Wide("127.0.0.1");
    static const zwstring user = zf::test::Wide("user");
    static const zwstring password = zf::test::Wide("secret");
    FUZZ_CHECK(c.UseSocks(socks4 ? 4 : 5, host.c_str(), proxy->Port(),
                          credentials ? user.c_str() : nullptr,
                          credentials ? password.c_str() : nullptr));
    // "localhost" resolves from the hosts file, for SOCKS4's local lookup.
    c.SetServer(domain ? "localhost" : "10.1.2.3", 4000, domain);
    proxy->Script(data + 1, size - 1);

    const int errorBefore = c.GetLastError();
    if (c.Connect()) {
        c.Disconnect();
        FUZZ_CHECK(c.WaitForDisconnecting(20000));
    } else {
        FUZZ_CHECK(CNetConnectionTestPeer::ConnectCount(c) == 0);
        FUZZ_CHECK(c.WaitForDisconnecting(0));
        // A failed handshake leaves the last error as it was (a time-out
        // sets 10060) and reports itself apart.
        const int proxyError = c.GetProxyError();
        FUZZ_CHECK(proxyError == kZefframErrorProxyHandshake || proxyError == 10060);
        FUZZ_CHECK(c.GetLastError() == (proxyError == 10060 ? 10060 : errorBefore));
    }
    proxy->Finish();
    return 0;
}
