// zeffram-bench-e2e: real connections over loopback, bounded in time.
//
//   throughput  one connection sends a standing backlog to a sink that reads
//               as fast as it can, while a source streams small frames at it;
//               bytes/s sent and frames/s received, beside the ceilings the
//               daemon's pacing sets: one chunk of up to 65,536 bytes and at
//               most one received frame per pass, every pass ending in
//               Sleep(1), whose real duration is measured here.
//   idle CPU    process CPU time with N idle open connections, per connection
//               and second (1.0 = one core).
//   memory      resident memory per open connection at 1, 100 and 1,000
//               connections, each count measured in a fresh child process.
//
// Usage: zeffram-bench-e2e [--smoke] [--json FILE]
// --smoke runs every part once, briefly (no figure is meaningful then).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection/frames.h"
#include "platform/platform.h"
#include "process_stats.h"
#include "zeffram/net_connection.h"
#include "zeffram/zeffram.h"

namespace plat = zf::plat;
namespace frames = zf::frames;
using zf::bench::NowSeconds;

namespace {

struct Settings {
    double sleepSamples = 1000;   // Sleep(1) calls timed
    double warmupSeconds = 0.5;   // throughput: before counting
    double measureSeconds = 4.0;  // throughput: counted
    int idleConnections = 100;
    double idleSeconds = 4.0;
    std::vector<int> memoryCounts{1, 100, 1000};
};

// ---- A loopback peer --------------------------------------------------------

// Accepts connections and keeps them open; optionally runs a sink (reads and
// counts everything) and a source (writes a block of small server frames over
// and over) on the first one.
class Peer {
  public:
    Peer() {
        m_listener = plat::TcpListenLoopback(0, &m_port);
        if (m_listener != plat::kInvalidSocket) m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~Peer() { Stop(); }

    bool Ok() const { return m_listener != plat::kInvalidSocket; }
    std::uint16_t Port() const { return m_port; }

    bool WaitForClients(std::size_t n, double timeoutSeconds) {
        const double deadline = NowSeconds() + timeoutSeconds;
        while (Clients() < n) {
            if (NowSeconds() > deadline) return false;
            plat::SleepMs(1);
        }
        return true;
    }
    std::size_t Clients() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_clients.size();
    }

    // On the first client: a sink and a source of frames of frameBytes.
    void StartStreams(std::size_t frameBytes) {
        plat::Socket s;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            s = m_clients.front();
        }
        m_sink = std::thread([this, s] {
            std::vector<unsigned char> buffer(1 << 18);
            for (;;) {
                const int r = plat::SocketRecv(s, buffer.data(), static_cast<int>(buffer.size()));
                if (r <= 0) break;
                m_sunk.fetch_add(static_cast<std::uint64_t>(r), std::memory_order_relaxed);
            }
        });
        m_source = std::thread([s, frameBytes] {
            std::vector<unsigned char> block;
            const std::size_t payload = frameBytes - frames::kV100HeaderSize;
            while (block.size() + frameBytes <= 65536) {
                const std::size_t at = block.size();
                block.resize(at + frameBytes, 0x33);
                frames::PutV100Header(block.data() + at, frames::kServerMarkerV100, 0x0050,
                                      static_cast<std::uint32_t>(payload));
            }
            for (;;) {
                std::size_t sent = 0;
                while (sent < block.size()) {
                    const int r = plat::SocketSend(s, block.data() + sent,
                                                   static_cast<int>(block.size() - sent));
                    if (r <= 0) return;
                    sent += static_cast<std::size_t>(r);
                }
            }
        });
    }
    std::uint64_t Sunk() const { return m_sunk.load(std::memory_order_relaxed); }

    void Stop() {
        if (m_listener == plat::kInvalidSocket) return;
        m_stopping = true;
        plat::SocketShutdownBoth(m_listener);
        plat::SocketClose(m_listener);
        m_listener = plat::kInvalidSocket;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (plat::Socket s : m_clients) plat::SocketShutdownBoth(s);
        }
        if (m_acceptor.joinable()) m_acceptor.join();
        if (m_sink.joinable()) m_sink.join();
        if (m_source.joinable()) m_source.join();
        for (plat::Socket s : m_clients) plat::SocketClose(s);
        m_clients.clear();
    }

  private:
    void AcceptLoop() {
        while (!m_stopping) {
            const plat::Socket s = plat::SocketAccept(m_listener);
            if (s == plat::kInvalidSocket) {
                if (m_stopping) break;
                plat::SleepMs(1);
                continue;
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_clients.push_back(s);
        }
    }

    plat::Socket m_listener = plat::kInvalidSocket;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    std::vector<plat::Socket> m_clients;
    std::thread m_acceptor, m_sink, m_source;
    std::atomic<std::uint64_t> m_sunk{0};
};

class CountingListener : public IClientListener {
  public:
    bool OnCommand(CNetConnection*, unsigned short, unsigned short, unsigned int,
                   unsigned char*) override {
        m_frames.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    void OnReset(CNetConnection*) override { m_resets.fetch_add(1); }
    std::uint64_t Frames() const { return m_frames.load(std::memory_order_relaxed); }
    int Resets() const { return m_resets.load(); }

  private:
    std::atomic<std::uint64_t> m_frames{0};
    std::atomic<int> m_resets{0};
};

bool Open(CNetConnection& c, std::uint16_t port, IClientListener* listener) {
    c.SetServer("127.0.0.1", port, false);
    if (listener != nullptr) c.AddClientListener(listener);
    return c.Connect();
}

// ---- The parts ----------------------------------------------------------------

double MeasureSleepOneSeconds(int samples) {
    const double start = NowSeconds();
    for (int i = 0; i < samples; ++i) plat::SleepMs(1);
    return (NowSeconds() - start) / samples;
}

struct Throughput {
    bool ok = false;
    double sleepSeconds = 0;
    double bytesPerSecond = 0;
    double framesPerSecond = 0;
    double bytesCeiling = 0;
    double framesCeiling = 0;
};

Throughput RunThroughput(const Settings& settings) {
    Throughput result;
    result.sleepSeconds = MeasureSleepOneSeconds(static_cast<int>(settings.sleepSamples));
    result.bytesCeiling = frames::kSendChunkSize / result.sleepSeconds;
    result.framesCeiling = 1.0 / result.sleepSeconds;

    Peer peer;
    if (!peer.Ok()) return result;
    CountingListener listener;
    CNetConnection connection;
    if (!Open(connection, peer.Port(), &listener) || !peer.WaitForClients(1, 20)) return result;
    peer.StartStreams(16);

    // Keeps the send queue well above one chunk: 4 KiB frames while there is
    // room, a short sleep when it is full.
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        std::vector<unsigned char> payload(4096, 0x77);
        while (producing.load(std::memory_order_relaxed)) {
            if (!connection.SendCommand_V100(0x0011, static_cast<unsigned int>(payload.size()),
                                             payload.data())) {
                plat::SleepMs(1);
            }
        }
    });

    const double warmupEnd = NowSeconds() + settings.warmupSeconds;
    while (NowSeconds() < warmupEnd) plat::SleepMs(10);
    const std::uint64_t bytes0 = peer.Sunk();
    const std::uint64_t frames0 = listener.Frames();
    const double t0 = NowSeconds();
    const double end = t0 + settings.measureSeconds;
    while (NowSeconds() < end) plat::SleepMs(10);
    const std::uint64_t bytes1 = peer.Sunk();
    const std::uint64_t frames1 = listener.Frames();
    const double elapsed = NowSeconds() - t0;

    producing = false;
    producer.join();
    connection.Disconnect();
    peer.Stop();
    result.bytesPerSecond = static_cast<double>(bytes1 - bytes0) / elapsed;
    result.framesPerSecond = static_cast<double>(frames1 - frames0) / elapsed;
    result.ok = listener.Resets() == 0;
    return result;
}

struct Idle {
    bool ok = false;
    int connections = 0;
    double coreFractionPerConnection = 0;
};

Idle RunIdle(const Settings& settings) {
    Idle result;
    result.connections = settings.idleConnections;
    Peer peer;
    if (!peer.Ok()) return result;
    std::vector<std::unique_ptr<CNetConnection>> connections;
    for (int i = 0; i < settings.idleConnections; ++i) {
        connections.emplace_back(new CNetConnection);
        if (!Open(*connections.back(), peer.Port(), nullptr)) return result;
    }
    if (!peer.WaitForClients(connections.size(), 20)) return result;
    plat::SleepMs(300);  // every daemon thread past its first passes

    const double cpu0 = zf::bench::ProcessCpuSeconds();
    const double t0 = NowSeconds();
    plat::SleepMs(static_cast<std::uint32_t>(settings.idleSeconds * 1000));
    const double cpu = zf::bench::ProcessCpuSeconds() - cpu0;
    const double wall = NowSeconds() - t0;
    for (auto& c : connections) c->Disconnect();
    result.coreFractionPerConnection = cpu / wall / settings.idleConnections;
    result.ok = true;
    return result;
}

// In a child process: resident bytes per connection with count connections
// open, or -1 when they could not be opened.
double MemoryPerConnection(int count) {
    Peer peer;
    if (!peer.Ok()) return -1;
    // The first connection's one-time costs (thread stacks' TLS, the socket
    // layer) are paid before the baseline.
    {
        CNetConnection warm;
        if (!Open(warm, peer.Port(), nullptr) || !peer.WaitForClients(1, 20)) return -1;
        plat::SleepMs(50);
        warm.Disconnect();
    }
    plat::SleepMs(50);
    const std::uint64_t before = zf::bench::ResidentBytes();
    std::vector<std::unique_ptr<CNetConnection>> connections;
    for (int i = 0; i < count; ++i) {
        connections.emplace_back(new CNetConnection);
        if (!Open(*connections.back(), peer.Port(), nullptr)) return -1;
    }
    if (!peer.WaitForClients(static_cast<std::size_t>(count) + 1, 30)) return -1;
    plat::SleepMs(300);
    const std::uint64_t after = zf::bench::ResidentBytes();
    for (auto& c : connections) c->Disconnect();
    return (static_cast<double>(after) - static_cast<double>(before)) / count;
}

double MemoryInChild(int count) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(pipeFds[0]);
        InitZeffram(nullptr);
        const double perConnection = MemoryPerConnection(count);
        const ssize_t written = write(pipeFds[1], &perConnection, sizeof perConnection);
        _exit(written == sizeof perConnection ? 0 : 1);
    }
    close(pipeFds[1]);
    double perConnection = -1;
    if (read(pipeFds[0], &perConnection, sizeof perConnection) != sizeof perConnection) {
        perConnection = -1;
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return perConnection;
}

void RaiseDescriptorLimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    const char* jsonPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            settings.sleepSamples = 20;
            settings.warmupSeconds = 0.05;
            settings.measureSeconds = 0.2;
            settings.idleConnections = 4;
            settings.idleSeconds = 0.2;
            settings.memoryCounts = {1, 10};
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            jsonPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--json FILE]\n", argv[0]);
            return 2;
        }
    }
    RaiseDescriptorLimit();

    // The memory children are forked first, while this process has no
    // threads of its own.
    std::vector<double> memory;
    for (int count : settings.memoryCounts) memory.push_back(MemoryInChild(count));

    if (!InitZeffram(nullptr)) {
        std::fprintf(stderr, "InitZeffram failed\n");
        return 1;
    }
    const Throughput throughput = RunThroughput(settings);
    const Idle idle = RunIdle(settings);
    UninitZeffram();

    std::printf("Sleep(1) measured: %.3f ms -> at most %.0f passes/s\n",
                throughput.sleepSeconds * 1e3, 1.0 / throughput.sleepSeconds);
    std::printf("sent:     %.0f bytes/s, ceiling %.0f bytes/s, ratio %.3f\n",
                throughput.bytesPerSecond, throughput.bytesCeiling,
                throughput.bytesPerSecond / throughput.bytesCeiling);
    std::printf("received: %.0f frames/s, ceiling %.0f frames/s, ratio %.3f\n",
                throughput.framesPerSecond, throughput.framesCeiling,
                throughput.framesPerSecond / throughput.framesCeiling);
    std::printf("idle: %d connections, %.6f%% of one core per connection\n", idle.connections,
                idle.coreFractionPerConnection * 100);
    for (std::size_t i = 0; i < memory.size(); ++i) {
        std::printf("memory: %d connections, %.0f resident bytes per connection\n",
                    settings.memoryCounts[i], memory[i]);
    }

    if (jsonPath != nullptr) {
        std::FILE* json = std::fopen(jsonPath, "w");
        if (json == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", jsonPath);
            return 1;
        }
        std::fprintf(json,
                     "{\n  \"sleep1_seconds\": %.9f,\n  \"throughput_ok\": %s,\n"
                     "  \"sent_bytes_per_second\": %.1f,\n  \"sent_ceiling\": %.1f,\n"
                     "  \"received_frames_per_second\": %.3f,\n  \"received_ceiling\": %.3f,\n"
                     "  \"idle_ok\": %s,\n  \"idle_connections\": %d,\n"
                     "  \"idle_core_fraction_per_connection\": %.9f,\n  \"memory\": [",
                     throughput.sleepSeconds, throughput.ok ? "true" : "false",
                     throughput.bytesPerSecond, throughput.bytesCeiling, throughput.framesPerSecond,
                     throughput.framesCeiling, idle.ok ? "true" : "false", idle.connections,
                     idle.coreFractionPerConnection);
        for (std::size_t i = 0; i < memory.size(); ++i) {
            std::fprintf(json, "%s\n    {\"connections\": %d, \"bytes_per_connection\": %.1f}",
                         i == 0 ? "" : ",", settings.memoryCounts[i], memory[i]);
        }
        std::fprintf(json, "\n  ]\n}\n");
        std::fclose(json);
    }
    bool ok = throughput.ok && idle.ok;
    for (double m : memory) ok = ok && m >= 0;
    return ok ? 0 : 1;
}
