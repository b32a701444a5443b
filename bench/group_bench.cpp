// zeffram-bench-group: N connections in one CNetConnectionGroup (one I/O
// thread) beside a one-thread epoll client sending the same bytes, in one
// run, against the mock server in a process of its own. Each connection
// sends LeavSeat at a fixed rate (open loop: a request goes out when it is
// due) and counts the replies. For each it prints the client process's CPU
// over the measured window (share of one core: the group's thread and the
// sending thread, or the epoll thread), the ratio, whether every reply came,
// and the replies' latency (from the request's queuing, or its send, to the
// reply's callback, or its parsing). Linux only.
//
// Both clients do the same work: the same requests at the same moments
// (rounds of about 1 ms, a pointer walking the connections in the order
// they are due, so that choosing costs nothing beside either client's own
// work), each reply taken when it comes (the epoll client waits in
// epoll_wait between its rounds, reads once per readiness into its own
// buffer and takes frames apart by their headers, as the group does).
//
//   zeffram-bench-group --mock-server PATH [--connections 10000] [--rate 0.5]
//       [--seconds 20] [--only epoll|group] [--start-at T]
//
// --only runs one side (for a profiler or strace, or several processes at
// once for more connections than one process may hold); no ratio then.
// --start-at: the measured window begins at the wall-clock time T (seconds
// since the epoch) once the connections are open, so that several processes
// measure the same window, each after all have connected.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process_stats.h"
#include "protocol/frames.h"
#include "zeffram/zeffram.h"

namespace {

using zf::bench::NowSeconds;
using zf::bench::ProcessCpuSeconds;

// Each connection's last request's time, set by the sending thread, and
// the latencies that the one receiving thread notes: a connection has one
// request out at a time (its reply comes long before the next is due).
struct Latencies {
    explicit Latencies(std::size_t n) : sentAt(n) {}
    void Sent(std::size_t i) { sentAt[i].store(NowSeconds(), std::memory_order_relaxed); }
    void Replied(std::size_t i) {
        const double at = sentAt[i].load(std::memory_order_relaxed);
        ms.push_back(static_cast<float>(1000 * (NowSeconds() - at)));
        replies.fetch_add(1, std::memory_order_release);
    }
    // Once every reply has come.
    double Percentile(double p) {
        if (ms.empty()) return 0;
        const std::size_t k = static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1));
        std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(k), ms.end());
        return ms[k];
    }
    std::vector<std::atomic<double>> sentAt;
    std::vector<float> ms;
    std::atomic<std::uint64_t> replies{0};
};

struct Reply : IClientListener {
    Reply(Latencies& l, std::size_t i) : latencies(l), index(i) {}
    bool OnCommand(CNetConnection*, unsigned short, unsigned short, unsigned int,
                   unsigned char*) override {
        latencies.Replied(index);
        return true;
    }
    Latencies& latencies;
    const std::size_t index;
};

struct Result {
    double cpu = 0;  // share of one core
    std::uint64_t sent = 0, replies = 0;
    double p50 = 0, p95 = 0, p99 = 0;  // ms

    void Note(Latencies& l) {
        replies = l.replies.load(std::memory_order_acquire);
        p50 = l.Percentile(0.5);
        p95 = l.Percentile(0.95);
        p99 = l.Percentile(0.99);
    }
};

// Sends to connection i when its time has come: every connection once per
// period, spread evenly over it, so request k is due at start + k * period /
// n, to connection k % n. Between rounds, wait() waits about 1 ms.
// --start-at: 0, or the wall-clock time at which the window begins.
double g_startAt = 0;

void WaitForStart() {
    for (;;) {
        const double wall =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        if (wall >= g_startAt) return;
        usleep(static_cast<useconds_t>(std::min(0.1, g_startAt - wall) * 1e6));
    }
}

template <typename Send, typename Wait>
std::uint64_t Drive(std::size_t n, double rate, double seconds, Send send, Wait wait) {
    const double step = 1.0 / rate / static_cast<double>(n), start = NowSeconds();
    std::uint64_t sent = 0;
    for (;;) {
        const double now = NowSeconds();
        if (now - start >= seconds) return sent;
        while (start + static_cast<double>(sent) * step <= now) {
            send(static_cast<std::size_t>(sent % n));
            ++sent;
        }
        wait();
    }
}

Result RunGroup(std::uint16_t port, std::size_t n, double rate, double seconds) {
    CNetConnectionGroup group(1);
    Latencies latencies(n);
    std::vector<std::unique_ptr<Reply>> replies;
    std::vector<std::unique_ptr<CNetConnection>> conns;
    for (std::size_t i = 0; i < n; ++i) {
        replies.emplace_back(new Reply(latencies, i));
        conns.emplace_back(new CNetConnection);
        conns.back()->SetGroup(&group);
        conns.back()->SetServer("127.0.0.1", port, false);
        conns.back()->AddClientListener(replies.back().get());
        if (!conns.back()->Connect()) {
            std::fprintf(stderr, "connect %zu failed: %d\n", i, conns.back()->GetLastError());
            std::exit(1);
        }
    }
    WaitForStart();
    Result r;
    const double cpu = ProcessCpuSeconds();
    r.sent = Drive(
        n, rate, seconds,
        [&](std::size_t i) {
            latencies.Sent(i);
            conns[i]->LeavSeat(258, 5, 6);
        },
        [] { usleep(1000); });
    r.cpu = (ProcessCpuSeconds() - cpu) / seconds;
    const double end = NowSeconds() + 20;
    while (latencies.replies.load() < r.sent && NowSeconds() < end) usleep(10000);
    for (auto& c : conns) c->Disconnect();
    r.Note(latencies);
    return r;
}

// The bytes of one connection's reply that a read cut off, in front of the
// next read's.
struct Pending {
    unsigned char bytes[64];
    std::size_t count = 0;
};

// Takes the whole frames of what a read brought in (behind the pending
// bytes, which are in front of it in buffer) apart, calling frame() for
// each; keeps a cut-off rest. True in *bad for a stream that is no server's.
template <typename Frame>
void TakeFrames(unsigned char* buffer, std::size_t have, Pending& pending, bool* bad, Frame frame) {
    namespace frames = zf::frames;
    std::size_t at = 0;
    while (have - at >= 2) {
        const std::size_t header = frames::HeaderSize(frames::Sender::kServer, buffer + at);
        if (header == 0) {
            *bad = true;
            return;
        }
        if (have - at < header) break;
        const std::uint64_t body =
            frames::ReadHeader(frames::Sender::kServer, buffer + at).BodySize();
        if (have - at < header + body) break;
        at += static_cast<std::size_t>(header + body);
        frame();
    }
    if (have - at > sizeof pending.bytes) {
        *bad = true;  // no reply of this bench is that long
        return;
    }
    std::memcpy(pending.bytes, buffer + at, have - at);
    pending.count = have - at;
}

Result RunEpoll(std::uint16_t port, std::size_t n, double rate, double seconds,
                const std::vector<unsigned char>& request) {
    std::vector<int> fds(n);
    const int ep = epoll_create1(0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::size_t i = 0; i < n; ++i) {
        fds[i] = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int on = 1;
        setsockopt(fds[i], IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connect(fds[i], reinterpret_cast<sockaddr*>(&address), sizeof address);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &e);
    }
    usleep(500000);  // the connects are done on loopback
    std::vector<Pending> pending(n);
    Latencies latencies(n);
    bool bad = false;
    // Waits up to timeoutMs for replies; one read per ready socket.
    auto take = [&](int timeoutMs) {
        epoll_event events[256];
        const int k = epoll_wait(ep, events, 256, timeoutMs);
        for (int j = 0; j < k; ++j) {
            const std::size_t i = events[j].data.u64;
            unsigned char buffer[4096];
            std::memcpy(buffer, pending[i].bytes, pending[i].count);
            const ssize_t got =
                recv(fds[i], buffer + pending[i].count, sizeof buffer - pending[i].count, 0);
            if (got <= 0) continue;
            TakeFrames(buffer, pending[i].count + static_cast<std::size_t>(got), pending[i], &bad,
                       [&] { latencies.Replied(i); });
        }
    };
    WaitForStart();
    Result r;
    const double cpu = ProcessCpuSeconds();
    r.sent = Drive(
        n, rate, seconds,
        [&](std::size_t i) {
            latencies.Sent(i);
            send(fds[i], request.data(), request.size(), MSG_NOSIGNAL);
        },
        [&] { take(1); });
    r.cpu = (ProcessCpuSeconds() - cpu) / seconds;
    const double end = NowSeconds() + 20;
    while (latencies.replies.load() < r.sent && !bad && NowSeconds() < end) take(10);
    r.Note(latencies);
    if (bad) r.replies = 0;
    for (int fd : fds) close(fd);
    close(ep);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mock, only;
    std::size_t n = 10000;
    double rate = 0.5, seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--mock-server") mock = argv[i + 1];
        if (a == "--connections") n = std::strtoul(argv[i + 1], nullptr, 10);
        if (a == "--rate") rate = std::atof(argv[i + 1]);
        if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        if (a == "--only") only = argv[i + 1];
        if (a == "--start-at") g_startAt = std::atof(argv[i + 1]);
    }
    if (mock.empty()) {
        std::fprintf(stderr, "usage: zeffram-bench-group --mock-server PATH [--connections N]\n");
        return 2;
    }
    // Below the ephemeral ports (32768 and up here), which the clients of an
    // earlier run may still hold.
    const std::uint16_t port = static_cast<std::uint16_t>(20000 + getpid() % 12000);
    const pid_t server = fork();
    if (server == 0) {
        const std::string p = std::to_string(port), clients = std::to_string(n + 100);
        execl(mock.c_str(), mock.c_str(), "--port", p.c_str(), "--max-clients", clients.c_str(),
              "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    usleep(500000);
    InitZeffram(nullptr);
    // The bytes of one LeavSeat as the library sends them.
    const std::vector<unsigned char> request = {0x01, 0x00, 0x09, 0x00, 0x06, 0x00, 0x00,
                                                0x00, 0x02, 0x01, 0x00, 0x00, 0x05, 0x06};
    const Result epoll = only == "group" ? Result() : RunEpoll(port, n, rate, seconds, request);
    const Result grouped = only == "epoll" ? Result() : RunGroup(port, n, rate, seconds);
    UninitZeffram();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::printf("%zu connections, %.1f requests/s each, %.0f s\n", n, rate, seconds);
    std::printf(
        "| client | CPU, share of a core | requests | replies | reply p50 | p95 | p99 |\n"
        "|---|---|---|---|---|---|---|\n");
    const auto row = [](const char* client, const Result& r) {
        std::printf("| %s | %.2f %% | %llu | %llu | %.2f ms | %.2f ms | %.2f ms |\n", client,
                    100 * r.cpu, static_cast<unsigned long long>(r.sent),
                    static_cast<unsigned long long>(r.replies), r.p50, r.p95, r.p99);
    };
    if (only != "group") row("one-thread epoll", epoll);
    if (only != "epoll") row("group, one thread", grouped);
    if (only.empty()) std::printf("ratio %.2fx (goal: at most 1.5x)\n", grouped.cpu / epoll.cpu);
    return epoll.replies == epoll.sent && grouped.replies == grouped.sent ? 0 : 1;
}
