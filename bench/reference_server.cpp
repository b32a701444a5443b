// zeffram-bench-reference-server: the yardstick for the mock server's event
// loop in the lobby load benchmark (bench/lobby_load_bench.cpp). One thread,
// level-triggered epoll, no script and no printing: each frame a client
// sends is answered at once with the mock server's default answer, byte for
// byte, through the same decoder, frame builder and answer payloads, so that
// the benchmark compares event loops and nothing else.
//
//   zeffram-bench-reference-server [--port P]
//
// Prints "listening on 127.0.0.1:PORT" as the mock server does, serves
// 127.0.0.1 until SIGINT or SIGTERM and then prints "requests total N".
// Linux only, like every benchmark.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/decode.h"
#include "tools/script.h"

namespace {

using zf::tools::Bytes;
using zf::tools::Event;
using zf::tools::FrameDecoder;
using zf::tools::Sender;

// State of one client, owned by the server's table and freed by Close. The bytes of output before
// sent have gone out already, and wantWrite mirrors whether EPOLLOUT is registered for fd, which
// spares an epoll_ctl call when nothing changes.
struct Connection {
    int fd = -1;
    FrameDecoder decoder{Sender::kClient};
    Bytes output;
    std::size_t sent = 0;  // of output
    std::uint32_t sequence = 0;
    bool wantWrite = false;
};

class Server {
  public:
    Server(int listener, int signals) : m_listener(listener), m_signals(signals) {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        Watch(m_listener, EPOLL_CTL_ADD, EPOLLIN);
        Watch(m_signals, EPOLL_CTL_ADD, EPOLLIN);
    }

    // Returns the number of frames answered, once a stop signal arrives or epoll_wait fails for a
    // reason other than an interruption.
    std::size_t Run() {
        std::vector<epoll_event> events(1024);
        for (;;) {
            const int n = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return m_requests;
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
                const int fd = events[i].data.fd;
                // The signal is never read from its descriptor, since its arrival alone ends the
                // loop; events later in the batch are left unserved.
                if (fd == m_signals) return m_requests;
                if (fd == m_listener) {
                    Accept();
                    continue;
                }
                Connection* c = Find(fd);
                if (c == nullptr) continue;
                // Flushing comes first, and a false result must skip the read: Flush has then
                // freed the connection and c dangles.
                if ((events[i].events & EPOLLOUT) != 0 && !Flush(c)) continue;
                // Hang-ups and errors are reported without being asked for. Sending them through
                // Read lets recv return 0 or the error, which closes the connection.
                if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) Read(c);
            }
        }
    }

  private:
    void Watch(int fd, int op, std::uint32_t events) {
        epoll_event e{};
        e.events = events;
        e.data.fd = fd;
        // EPOLL_CTL_MOD replaces the whole mask, so callers that add or drop EPOLLOUT pass EPOLLIN
        // again.
        epoll_ctl(m_epoll, op, fd, &e);
    }

    Connection* Find(int fd) {
        const std::size_t at = static_cast<std::size_t>(fd);
        return at < m_connections.size() ? m_connections[at].get() : nullptr;
    }

    void Accept() {
        // At most 64 clients are taken per wake-up, so a burst of connects cannot hold up the
        // others for long; the level-triggered listener is reported again for the rest. An empty
        // backlog ends the loop sooner through the non-blocking accept4.
        for (int i = 0; i < 64; ++i) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            const std::size_t at = static_cast<std::size_t>(fd);
            // The table may be reallocated here, but it holds pointers, so the Connection objects
            // themselves do not move.
            if (at >= m_connections.size()) m_connections.resize(at + 1);
            m_connections[at].reset(new Connection);
            m_connections[at]->fd = fd;
            Watch(fd, EPOLL_CTL_ADD, EPOLLIN);
        }
    }

    void Close(Connection* c) {
        // Copied first because the reset below destroys c; callers must not touch c afterwards.
        const int fd = c->fd;
        close(fd);
        m_connections[static_cast<std::size_t>(fd)].reset();
    }

    void Read(Connection* c) {
        // One recv per event is enough: bytes beyond the buffer's size keep the socket readable,
        // and epoll reports it again.
        const ssize_t got = recv(c->fd, m_buffer, sizeof m_buffer, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) {
            Close(c);
            return;
        }
        c->decoder.Feed(m_buffer, static_cast<std::size_t>(got));
        Event event;
        while (c->decoder.Next(&event)) {
            if (event.kind != Event::kFrame) continue;
            ++m_requests;
            const std::uint16_t command = event.frame.command;
            // Commands from 0x100 up get a running number per connection and lower ones get 0
            // without advancing it: 0xFF, 0x100, 0x101 are answered with 0, 1, 2.
            const bool v110 = command >= 0x100;
            const Bytes frame =
                zf::tools::BuildFrame(Sender::kServer, v110, command, v110 ? ++c->sequence : 0,
                                      zf::tools::DefaultReplyPayload(command));
            c->output.insert(c->output.end(), frame.begin(), frame.end());
        }
        // All answers to this recv go out together. Flush may free c, so it has to be the last
        // use.
        Flush(c);
    }

    // False when the connection has been closed.
    bool Flush(Connection* c) {
        // A short send just advances sent: with 100 bytes queued and 60 taken, the next call
        // offers the remaining 40.
        while (c->sent < c->output.size()) {
            const ssize_t n =
                send(c->fd, c->output.data() + c->sent, c->output.size() - c->sent, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                // The rest waits in output until epoll reports the socket writable and Run calls
                // Flush again.
                if (!c->wantWrite) Watch(c->fd, EPOLL_CTL_MOD, EPOLLIN | EPOLLOUT);
                c->wantWrite = true;
                return true;
            }
            if (n < 0) {
                Close(c);
                return false;
            }
            c->sent += static_cast<std::size_t>(n);
        }
        c->output.clear();
        c->sent = 0;
        // EPOLLOUT has to go once output is empty; an idle socket is nearly always writable, and
        // level-triggered epoll would wake the loop without pause.
        if (c->wantWrite) Watch(c->fd, EPOLL_CTL_MOD, EPOLLIN);
        c->wantWrite = false;
        return true;
    }

    int m_listener, m_signals, m_epoll;
    std::vector<std::unique_ptr<Connection>> m_connections;  // by descriptor
    std::size_t m_requests = 0;
    // One buffer serves all connections, as each recv is fed to its decoder before the next one
    // starts.
    unsigned char m_buffer[65536];
};

}  // namespace

int main(int argc, char** argv) {
    // With port 0 the kernel picks a free port; getsockname below then stores the real one in
    // address for the printed line.
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: zeffram-bench-reference-server [--port P]\n");
            return 2;
        }
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the signalfd is made, so that SIGINT and SIGTERM become readable there
    // instead of killing the process before the total is printed.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (signals < 0 || listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "error: cannot listen on 127.0.0.1:%d: %s\n", port,
                     std::strerror(errno));
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", ntohs(address.sin_port));
    // Output to a pipe is fully buffered, so without the flush a program waiting for this line
    // would not see it while the server runs.
    std::fflush(stdout);
    const std::size_t requests = Server(listener, signals).Run();
    std::printf("requests total %zu\n", requests);
    return 0;
}
