// hello_lobby: a small client of the zeffram lobby library.
//
// It connects to a lobby server, asks for the client version, logs in, prints
// every frame the server sends back, and closes once both requests have been
// answered (or after 10 seconds).
//
//   hello_lobby HOST PORT
//
// Try it against the mock lobby server that comes with the library:
//   zeffram-mock-server --port 7000 &
//   hello_lobby 127.0.0.1 7000
#include <zeffram/zeffram.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "example_support.h"

namespace {

// A listener gets every frame the server sends. Its callbacks run on the
// connection's own thread, one at a time, so whatever they share with the
// main thread needs a lock.
class Replies : public IClientListener {
  public:
    bool OnCommand(CNetConnection*, unsigned short /*version*/, unsigned short command,
                   unsigned int length, unsigned char* payload) override {
        // The payload is valid only during this call. A package reads it
        // field by field; this server answers with a number and a text.
        CNetPackage reply;
        reply.Create(0x0100, command, static_cast<int>(length), payload);
        unsigned int status = 0;
        zwstring text;
        reply >> status;
        reply >> text;
        std::printf("reply to command %u: %u bytes, status %u, \"%s\"\n", command, length, status,
                    Narrow(text).c_str());
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_count;
        m_changed.notify_all();
        return true;  // false would release one Connect of the connection
    }

    void OnReset(CNetConnection*) override {
        std::puts("the connection was reset");
        std::lock_guard<std::mutex> guard(m_lock);
        m_reset = true;
        m_changed.notify_all();
    }

    // True once n replies have arrived; false after a reset or the time limit.
    bool WaitFor(int n, int milliseconds) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                           [&] { return m_reset || m_count >= n; });
        return m_count >= n;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
    bool m_reset = false;
};

}  // namespace

int main(int argc, char** argv) {
    const unsigned short port = argc == 3 ? PortArgument(argv[2]) : 0;
    if (port == 0) {
        std::fprintf(stderr, "usage: %s HOST PORT (a port 1..65535)\n", argv[0]);
        return 2;
    }
    const char* host = argv[1];

    // Once per process, before the first connection (a path instead of null
    // would keep a log of the bytes sent).
    if (!InitZeffram(nullptr)) return 1;
    Replies replies;
    int status = 0;
    {
        CNetConnection lobby;
        // An IPv4 or IPv6 address, or a host name to be resolved.
        lobby.SetServerHost(host, port);
        lobby.AddClientListener(&replies);
        if (!lobby.Connect()) {
            std::fprintf(stderr, "cannot connect to %s:%u: socket error %s\n", host, port,
                         GetZefframErrorText(lobby.GetLastError()));
            status = 1;
        } else {
            // Requests only queue a frame; the connection's thread sends it.
            lobby.GetClientVer();
            lobby.Login(Wide("alice").c_str(), Wide("secret").c_str(),
                        Wide("second secret").c_str());
            if (!replies.WaitFor(2, 10000)) {
                std::fprintf(stderr, "no answer from %s:%u\n", host, port);
                status = 1;
            }
            lobby.Disconnect();
        }
    }  // connections go before UninitZeffram
    UninitZeffram();
    return status;
}
