// socks5_lobby: reaches a lobby server through a SOCKS5 proxy that asks for a
// user name and password, asks for the client version and waits for the
// answer. README.md shows its connecting part.
//
//   socks5_lobby PROXY-HOST PROXY-PORT LOBBY-HOST LOBBY-PORT
//
// The credentials come from the environment (ZEFFRAM_PROXY_USER,
// ZEFFRAM_PROXY_PASSWORD), not from the command line, where every local user
// could read them.
#include <zeffram/zeffram.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "example_support.h"

namespace {

class Counter : public IClientListener {
  public:
    bool OnCommand(CNetConnection*, unsigned short, unsigned short command, unsigned int,
                   unsigned char*) override {
        std::printf("command %u through the proxy\n", command);
        ++frames;
        return true;
    }
    std::atomic<int> frames{0};
};

const char* Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned short proxyPort = argc == 5 ? PortArgument(argv[2]) : 0;
    const unsigned short lobbyPort = argc == 5 ? PortArgument(argv[4]) : 0;
    if (proxyPort == 0 || lobbyPort == 0) {
        std::fprintf(stderr, "usage: %s PROXY-HOST PROXY-PORT LOBBY-HOST LOBBY-PORT\n", argv[0]);
        return 2;
    }
    const zwstring proxyHost = Wide(argv[1]);
    const char* lobbyHost = argv[3];
    const zwstring user = Wide(Environment("ZEFFRAM_PROXY_USER"));
    const zwstring password = Wide(Environment("ZEFFRAM_PROXY_PASSWORD"));

    if (!InitZeffram(nullptr)) return 1;
    int status = 1;
    {
        Counter counter;
        CNetConnection lobby;
        lobby.AddClientListener(&counter);
        lobby.UseSocks(5, proxyHost.c_str(), proxyPort, user.c_str(), password.c_str());
        // A name is resolved by the proxy.
        lobby.SetServerHost(lobbyHost, lobbyPort);
        if (lobby.Connect()) {
            lobby.GetClientVer();
            for (int i = 0; i < 1000 && counter.frames == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (counter.frames > 0) status = 0;
            lobby.Disconnect();
        } else if (lobby.GetProxyError() != 0) {
            // the proxy refused, the password was wrong, or the proxy did not answer
            std::fprintf(stderr, "the proxy did not open the way: %s\n",
                         GetZefframErrorText(lobby.GetProxyError()));
        } else {
            std::fprintf(stderr, "cannot reach the proxy: socket error %s\n",
                         GetZefframErrorText(lobby.GetLastError()));
        }
    }
    UninitZeffram();
    return status;
}
