// login_session: logs in to a lobby server, reads the login reply with a
// CNetPackage, logs out and closes. The login snippets of README.md and the
// program in docs/requests.md are parts of this file.
//
//   login_session HOST PORT
//
// The reply it reads (a u32 user id and a text) is what the mock lobby server
// sends with the script beside this file:
//   zeffram-mock-server --port 7000 --script examples/login_session.script &
//   login_session 127.0.0.1 7000
#include <zeffram/zeffram.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "example_support.h"

namespace {

const unsigned short kLoginCommand = 2;

// Keeps the user id of the login reply for the main thread.
class LoginReply : public IClientListener {
  public:
    bool OnCommand(CNetConnection*, unsigned short, unsigned short command, unsigned int length,
                   unsigned char* payload) override {
        if (command != kLoginCommand) return true;  // other frames do not matter here
        CNetPackage in;
        in.Create(0x0100, command, static_cast<int>(length), payload);  // borrows the bytes
        unsigned int userId = 0;
        zwstring name;
        in >> userId;  // fields in the order the server wrote them
        in >> name;    // u16 byte count + UTF-8
        std::printf("logged in as %s, user id %u\n", Narrow(name).c_str(), userId);
        Arrived(userId);
        return true;
    }

    // True with the user id once the login reply has come; false after the time.
    bool WaitFor(unsigned int* userId, int milliseconds) {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                [&] { return m_arrived; }))
            return false;
        *userId = m_userId;
        return true;
    }

  private:
    // Called on the connection's daemon thread.
    void Arrived(unsigned int userId) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_userId = userId;
        m_arrived = true;
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_arrived = false;
    unsigned int m_userId = 0;
};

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
        LoginReply reply;
        CNetConnection lobby;
        lobby.SetServerHost(argv[1], port);
        lobby.AddClientListener(&reply);
        if (lobby.Connect()) {
            // The user name travels as UTF-8; both passwords only as MD5 digests
            // of their UTF-16LE code units. ZEFFRAM_TEXT("...") is L"..." on
            // Windows and u"..." elsewhere.
            if (!lobby.Login(ZEFFRAM_TEXT("alice"), ZEFFRAM_TEXT("secret"),
                             ZEFFRAM_TEXT("second secret"))) {
                // false: the send queue is full (or a text is over its limit); nothing queued
            }
            unsigned int userId = 0;
            if (reply.WaitFor(&userId, 10000)) {
                lobby.Logout(userId);
                status = 0;
            } else {
                std::fprintf(stderr, "no login reply\n");
            }
            // Sends what is queued (the Logout) and closes in order; what
            // could not go within 2 s stays queued and is reported.
            if (lobby.DisconnectAfterSending(2000) != 0) std::fprintf(stderr, "logout not sent\n");
        } else {
            std::fprintf(stderr, "connect failed: %s\n", GetZefframErrorText(lobby.GetLastError()));
        }
    }  // connections go before UninitZeffram
    UninitZeffram();
    return status;
}
