// seat_packages: builds a payload of its own with CNetPackage, sends it, and
// takes the server's answer apart with another package. docs/package-usage.md
// shows both halves.
//
//   seat_packages HOST PORT
//
// The answer (command 0x0123: u32 table, u8 seat, text player) comes from the
// mock lobby server with the script beside this file:
//   zeffram-mock-server --port 7000 --script examples/seat_packages.script &
//   seat_packages 127.0.0.1 7000
#include <zeffram/zeffram.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "example_support.h"

namespace {

class SeatListener : public IClientListener {
  public:
    bool OnCommand(CNetConnection*, unsigned short, unsigned short command, unsigned int length,
                   unsigned char* payload) override {
        if (command != kSeatInfo) return true;
        CNetPackage package;
        package.Create(0x0100, command, static_cast<int>(length), payload);
        unsigned int table = 0;
        unsigned char seat = 0;
        zwstring player;
        package >> table;
        package >> seat;
        package >> player;
        // A field with too few bytes left is not read and keeps its value;
        // package.GetDataSize() tells how many bytes were consumed.
        std::printf("table %u, seat %u: %s (%u of %u bytes read)\n", table, seat,
                    Narrow(player).c_str(), package.GetDataSize(), length);
        Arrived();
        return true;
    }

    static const unsigned short kSeatInfo = 0x0123;  // the application's own code

    bool WaitFor(int milliseconds) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                  [&] { return m_arrived; });
    }

  private:
    void Arrived() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_arrived = true;
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_arrived = false;
};

// Queues the application's own request: a number and a name, as a V110 frame.
bool SendSeatRequest(CNetConnection& connection, unsigned short command, const zwstring& name) {
    CNetPackage package;
    package.Create(0x0110, command, 256, nullptr);
    package << 42u;
    package << name.c_str();  // zwstring name; an empty text writes nothing
    return connection.SendNetPackage(package);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned short port = argc == 3 ? PortArgument(argv[2]) : 0;
    if (port == 0) {
        std::fprintf(stderr, "usage: %s HOST PORT (a port 1..65535)\n", argv[0]);
        return 2;
    }
    if (!InitZeffram(nullptr)) return 1;
    int status = 1;
    {
        SeatListener seats;
        CNetConnection lobby;
        lobby.SetServerHost(argv[1], port);
        lobby.AddClientListener(&seats);
        if (!SendSeatRequest(lobby, SeatListener::kSeatInfo, Wide("bob"))) {
            std::fprintf(stderr, "the request was not queued\n");
        } else if (!lobby.Connect()) {
            std::fprintf(stderr, "connect failed: %s\n", GetZefframErrorText(lobby.GetLastError()));
        } else {
            if (seats.WaitFor(10000))
                status = 0;
            else
                std::fprintf(stderr, "no seat information\n");
            lobby.Disconnect();
        }
    }
    UninitZeffram();
    return status;
}
