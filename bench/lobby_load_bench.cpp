// zeffram-bench-lobby-load: the mock server's event loop under load, beside a
// one-thread epoll server that gives byte-identical answers
// (zeffram-bench-reference-server). Both servers run as their own processes,
// each pinned to a core of its own; this load generator, on a third core,
// drives plain-socket clients that each send LeavSeat at a fixed rate, open
// loop (a request goes out when it is due, answered or not), on loopback.
// A reply is timed from the send to its last byte and checked byte by byte.
// For each client count it prints both servers' CPU (share of one core over
// the measured window) and reply percentiles side by side, then holds as
// many clients at once on the mock server as the descriptor limit allows
// (each answered once) and prints its memory.
//
//   zeffram-bench-lobby-load --mock-server PATH --reference-server PATH
//       [--clients 1000,5000,10000] [--rate 0.5] [--seconds 10] [--hold 50000]
//       [--cores A,B,C] [--smoke]
//
// --cores: mock server, reference, load generator (default: the last three
// cores this process may use).
// --smoke: 200 clients for a second and 1,000 held, to check that it runs.
// The exit status is 1 when a reply is missing or differs, or a server's
// count of requests differs from the requests sent; the goals are printed,
// not enforced. Linux only.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_stats.h"
#include "tools/decode.h"
#include "tools/script.h"

namespace {

using zf::bench::NowSeconds;
using zf::tools::Bytes;
using zf::tools::Sender;

const std::uint16_t kLeavSeat = 0x0009;

struct ServerProcess {
    std::string name;
    pid_t pid = -1;
    int out = -1;  // its standard output
    std::uint16_t port = 0;
};

// Reads one line from a descriptor (the servers' first line and summary).
bool ReadLine(int fd, std::string* line, double timeoutSeconds) {
    line->clear();
    const double end = NowSeconds() + timeoutSeconds;
    char c;
    while (NowSeconds() < end) {
        const ssize_t n = read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return true;
            *line += c;
        } else if (n == 0) {
            return !line->empty();
        } else if (errno != EINTR) {
            return false;
        }
    }
    return false;
}

void PinTo(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<std::size_t>(core), &set);
    sched_setaffinity(0, sizeof set, &set);
}

ServerProcess StartServer(const std::string& name, std::vector<std::string> args, int core) {
    ServerProcess p;
    p.name = name;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return p;
    p.pid = fork();
    if (p.pid == 0) {
        PinTo(core);
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    p.out = pipeFds[0];
    std::string line;
    const std::string prefix = "listening on 127.0.0.1:";
    if (ReadLine(p.out, &line, 20) && line.compare(0, prefix.size(), prefix) == 0) {
        p.port = static_cast<std::uint16_t>(std::atoi(line.c_str() + prefix.size()));
    }
    return p;
}

// Stops a server and returns its "requests total N", or -1.
long StopServer(ServerProcess* p) {
    kill(p->pid, SIGTERM);
    long total = -1;
    std::string line;
    while (ReadLine(p->out, &line, 20)) {
        if (line.compare(0, 15, "requests total ") == 0) total = std::atol(line.c_str() + 15);
    }
    waitpid(p->pid, nullptr, 0);
    close(p->out);
    return total;
}

// CPU time of every thread of a process so far, seconds (the scheduler's
// nanosecond count, finer than the tick counts of /proc/PID/stat).
double CpuSeconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        double ns = 0;
        if (in >> ns) total += ns / 1e9;
    }
    closedir(dir);
    return total;
}

double ResidentMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            in >> kib;
            return kib / 1024;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return 0;
}

struct Client {
    int fd = -1;
    std::deque<double> sentAt;   // requests without their whole reply yet
    std::size_t replyBytes = 0;  // of the reply being received
};

struct Result {
    std::size_t sent = 0, answered = 0, wrong = 0;
    double cpuShare = 0;               // of one core
    double p50 = 0, p95 = 0, p99 = 0;  // ms
    bool connected = true;
};

class Load {
  public:
    Load(std::uint16_t port, std::size_t clients) : m_port(port), m_clients(clients) {
        m_request = zf::tools::BuildFrame(Sender::kClient, false, kLeavSeat, 0,
                                          Bytes{0x02, 0x01, 0x00, 0x00, 0x05, 0x06});
        m_reply = zf::tools::BuildFrame(Sender::kServer, false, kLeavSeat, 0,
                                        zf::tools::DefaultReplyPayload(kLeavSeat));
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
    }
    ~Load() {
        for (Client& c : m_clients) {
            if (c.fd < 0) continue;
            const linger reset = {1, 0};  // no TIME_WAIT: the ports are reused at once
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(c.fd);
        }
        close(m_epoll);
    }

    bool Connect() {
        for (std::size_t i = 0; i < m_clients.size(); ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            m_clients[i].fd = fd;
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_port);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                return false;
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = i;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
        }
        return true;
    }

    void Send(std::size_t i) {
        Client& c = m_clients[i];
        c.sentAt.push_back(NowSeconds());
        ++m_result.sent;
        // 12 bytes into an empty send buffer: taken whole or the run is void.
        if (send(c.fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(m_request.size())) {
            ++m_result.wrong;
        }
    }

    // Open loop: request k goes to client k % n at start + k / (n * rate).
    // Latencies are kept from measureFrom on.
    void Drive(double rate, double seconds, double measureFrom) {
        const double start = NowSeconds(),
                     interval = 1.0 / (rate * static_cast<double>(m_clients.size()));
        std::size_t next = 0;
        m_measureFrom = start + measureFrom;
        for (double now = start; now < start + seconds; now = NowSeconds()) {
            const std::size_t due = static_cast<std::size_t>((now - start) / interval);
            for (; next < due; ++next) Send(next % m_clients.size());
            Poll(1);
        }
    }

    // Waits for the replies still on their way; true when all came.
    bool Drain(double seconds) {
        const double end = NowSeconds() + seconds;
        while (m_result.answered + m_result.wrong < m_result.sent && NowSeconds() < end) Poll(10);
        return m_result.answered == m_result.sent;
    }

    Result Finish() {
        std::sort(m_latencies.begin(), m_latencies.end());
        auto at = [&](double q) {
            if (m_latencies.empty()) return 0.0;
            return m_latencies[std::min(
                       m_latencies.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(m_latencies.size())))] *
                   1000;
        };
        m_result.p50 = at(0.50);
        m_result.p95 = at(0.95);
        m_result.p99 = at(0.99);
        return m_result;
    }

  private:
    void Poll(int timeoutMs) {
        epoll_event events[512];
        const int n = epoll_wait(m_epoll, events, 512, timeoutMs);
        for (int i = 0; i < n; ++i) Receive(m_clients[events[i].data.u64]);
    }

    void Receive(Client& c) {
        unsigned char buffer[4096];
        const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
                m_result.wrong += c.sentAt.size();
                c.sentAt.clear();
            }
            return;
        }
        const double now = NowSeconds();
        for (ssize_t i = 0; i < got; ++i) {
            if (c.sentAt.empty() || buffer[i] != m_reply[c.replyBytes]) {
                ++m_result.wrong;
                continue;
            }
            if (++c.replyBytes < m_reply.size()) continue;
            c.replyBytes = 0;
            if (c.sentAt.front() >= m_measureFrom) m_latencies.push_back(now - c.sentAt.front());
            c.sentAt.pop_front();
            ++m_result.answered;
        }
    }

    std::uint16_t m_port;
    std::vector<Client> m_clients;
    Bytes m_request, m_reply;
    int m_epoll;
    double m_measureFrom = 0;
    std::vector<double> m_latencies;
    Result m_result;
};

Result RunLoad(const ServerProcess& server, std::size_t clients, double rate, double seconds) {
    Load load(server.port, clients);
    Result result;
    if (!load.Connect()) {
        result.connected = false;
        return result;
    }
    const double warmUp = std::min(1.0, seconds / 4);
    Load* l = &load;
    l->Drive(rate, warmUp, warmUp);  // nothing measured yet
    const double cpu0 = CpuSeconds(server.pid), t0 = NowSeconds();
    l->Drive(rate, seconds, 0);
    const double cpu1 = CpuSeconds(server.pid), t1 = NowSeconds();
    l->Drain(5);
    result = l->Finish();
    result.cpuShare = (cpu1 - cpu0) / (t1 - t0);
    return result;
}

// The last three cores this process may run on (fewer cores are shared).
std::string DefaultCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> allowed;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(static_cast<std::size_t>(core), &set)) allowed.push_back(core);
    }
    if (allowed.empty()) allowed.push_back(0);
    std::string cores;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t back = std::min(allowed.size(), 3 - i);
        cores += (i ? "," : "") + std::to_string(allowed[allowed.size() - back]);
    }
    return cores;
}

std::vector<std::size_t> ParseCounts(const std::string& text) {
    std::vector<std::size_t> counts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) counts.push_back(std::strtoul(item.c_str(), nullptr, 10));
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mock, reference, cores = DefaultCores(), clientsText = "1000,5000,10000";
    double rate = 0.5, seconds = 10;
    std::size_t hold = 50000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--mock-server" && more) {
            mock = argv[++i];
        } else if (a == "--reference-server" && more) {
            reference = argv[++i];
        } else if (a == "--clients" && more) {
            clientsText = argv[++i];
        } else if (a == "--rate" && more) {
            rate = std::atof(argv[++i]);
        } else if (a == "--seconds" && more) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--hold" && more) {
            hold = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--cores" && more) {
            cores = argv[++i];
        } else if (a == "--smoke") {
            clientsText = "200";
            seconds = 1;
            hold = 1000;
        } else {
            std::fprintf(stderr,
                         "usage: zeffram-bench-lobby-load --mock-server PATH --reference-server "
                         "PATH [--clients N,N] [--rate R] [--seconds S] [--hold N] "
                         "[--cores A,B,C] [--smoke]\n");
            return 2;
        }
    }
    const std::vector<std::size_t> coreList = ParseCounts(cores);
    if (mock.empty() || reference.empty() || coreList.size() != 3 || rate <= 0) {
        std::fprintf(stderr, "error: give both servers, three cores and a rate above 0\n");
        return 2;
    }
    // Every client is a descriptor here and one at the server: as many as the
    // hard limit allows (raising it needs a privilege the benchmark lacks).
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const std::size_t descriptors = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t held = std::min(hold, descriptors > 200 ? descriptors - 200 : 0);
    const std::vector<std::size_t> counts = ParseCounts(clientsText);
    std::size_t most = held;
    for (std::size_t n : counts) most = std::max(most, n);

    ServerProcess servers[2] = {
        StartServer("mock server", {mock, "--quiet", "--max-clients", std::to_string(most + 16)},
                    static_cast<int>(coreList[0])),
        StartServer("reference", {reference}, static_cast<int>(coreList[1]))};
    PinTo(static_cast<int>(coreList[2]));
    for (const ServerProcess& s : servers) {
        if (s.port == 0) {
            std::fprintf(stderr, "error: the %s did not start\n", s.name.c_str());
            return 1;
        }
    }
    std::printf(
        "LeavSeat at %.2f requests/s per client, open loop, %.0f s measured per run; "
        "cores %s (mock server, reference, load); descriptor limit %zu\n\n",
        rate, seconds, cores.c_str(), descriptors);
    std::printf(
        "| clients (requests/s) | mock server CPU | p50 / p95 / p99 ms | reference CPU "
        "| p50 / p95 / p99 ms | CPU ratio | unanswered or wrong |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool sound = true;
    std::size_t sent[2] = {0, 0};
    bool goals = true;
    for (std::size_t n : counts) {
        Result r[2];
        for (int s = 0; s < 2; ++s) {
            r[s] = RunLoad(servers[s], n, rate, seconds);
            sent[s] += r[s].sent;
            if (!r[s].connected || r[s].answered != r[s].sent || r[s].wrong != 0) sound = false;
        }
        const double ratio = r[1].cpuShare > 0 ? r[0].cpuShare / r[1].cpuShare : 0;
        if (ratio > 2 || (n >= 10000 && r[0].p95 > 1)) goals = false;
        std::printf(
            "| %zu (%.0f) | %.1f %% | %.2f / %.2f / %.2f | %.1f %% | %.2f / %.2f / %.2f | "
            "%.1fx | %zu / %zu |\n",
            n, static_cast<double>(n) * rate, r[0].cpuShare * 100, r[0].p50, r[0].p95, r[0].p99,
            r[1].cpuShare * 100, r[1].p50, r[1].p95, r[1].p99, ratio,
            (r[0].sent - r[0].answered) + (r[1].sent - r[1].answered), r[0].wrong + r[1].wrong);
        std::fflush(stdout);
    }

    // Held at once: every client connected and answered once, then all kept
    // open while the server's memory is read.
    {
        Load load(servers[0].port, held);
        const double before = ResidentMiB(servers[0].pid);
        bool ok = load.Connect();
        for (std::size_t i = 0; ok && i < held; ++i) load.Send(i);
        sent[0] += held;
        ok = ok && load.Drain(30);
        std::printf(
            "\nheld at once on the mock server: %zu clients (asked %zu, descriptor limit "
            "%zu), %s; mock server RSS %.1f MiB (%.1f MiB before)\n",
            held, hold, descriptors, ok ? "each answered" : "NOT all answered",
            ResidentMiB(servers[0].pid), before);
        if (!ok) sound = false;
    }
    for (int s = 0; s < 2; ++s) {
        const long total = StopServer(&servers[s]);
        if (total != static_cast<long>(sent[s])) {
            std::printf("%s counted %ld requests, %zu were sent\n", servers[s].name.c_str(), total,
                        sent[s]);
            sound = false;
        }
    }
    std::printf("goals (mock server CPU <= 2x the reference, p95 <= 1 ms at 10,000 clients): %s\n",
                goals ? "met" : "NOT met");
    std::printf("%s\n", sound ? "every request answered, byte for byte"
                              : "FAILED: requests unanswered, wrong or miscounted");
    return sound ? 0 : 1;
}
