// quick_start: the first example of README.md. It connects to a lobby server
// on this machine, queues two requests, prints the frames that come back and
// closes once the answer to the second has arrived (status 1 when it did not
// within 10 s). Servers answer in order, so the first has been answered too.
//
//   quick_start [PORT]        (port 7000 unless given)
//
// hello_lobby.cpp does the same with a condition variable and a login.
#include <zeffram/zeffram.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

class Printer : public IClientListener {
  public:
    bool OnCommand(CNetConnection*, unsigned short /*version: always 0x0100*/,
                   unsigned short command, unsigned int length, unsigned char* payload) override {
        // payload is valid only during this call (V110 payloads arrive de-scrambled).
        std::printf("command %u, %u bytes, first byte %u\n", command, length,
                    length > 0 ? payload[0] : 0u);
        last = command;  // callbacks run on the connection's daemon thread
        return true;     // false releases one Connect
    }
    void OnReset(CNetConnection*) override { std::puts("connection lost"); }

    std::atomic<unsigned> last{0};  // the command of the latest frame
};

int main(int argc, char** argv) {
    char* end = nullptr;
    const long port = std::strtol(argc > 1 ? argv[1] : "7000", &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) return 2;  // not a port 1..65535
    InitZeffram(nullptr);  // or a path: traffic log of what was sent
    Printer printer;
    int status = 0;
    {
        CNetConnection lobby;
        lobby.SetServer("127.0.0.1", static_cast<unsigned short>(port), false);  // a name: true
        lobby.AddClientListener(&printer);
        lobby.GetClientVer();                   // may be queued before Connect
        if (lobby.Connect()) {                  // blocks for the TCP connect
            const unsigned short own = 0x0123;  // a command of the application's own
            unsigned char payload[] = {0xAA, 0xBB, 0xCC};
            lobby.SendCommand(own, sizeof payload, payload);  // codes < 0x100: V100, else V110
            // Requests only queue: the daemon thread sends them and calls the
            // listeners. Closing now would drop the answers: wait for them.
            for (int i = 0; i < 1000 && printer.last != own; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (printer.last != own) status = 1;
            lobby.Disconnect();
        } else {
            std::printf("connect failed: %s\n", GetZefframErrorText(lobby.GetLastError()));
            status = 1;
        }
    }  // destroy connections before UninitZeffram
    UninitZeffram();
    return status;
}
