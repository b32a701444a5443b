// zeffram-bench-e2e: real connections over loopback, bounded in time.
//
//   throughput  bytes/s sent (one connection with a standing backlog, a sink
//               that reads as fast as it can) and, in a run of its own,
//               frames/s received (a source streaming small frames at an
//               otherwise idle connection), beside the ceilings the daemon's
//               pacing sets: one chunk of up to 65,536 bytes and at most one
//               received frame per pass, every pass ending in Sleep(1), whose
//               real duration is measured here.
//   latency     call to first byte at the server, round trip to the
//               listener's callback, bursts into an idle connection, and the
//               plain blocking socket's floor beside them (bench/latency.h).
//   idle CPU    process CPU time with 1, 100 and 1,000 idle open connections,
//               per connection and second (1.0 = one core).
//   memory      resident memory per open connection at 1, 100 and 1,000
//               connections that never carried traffic, and at 1 and 100
//               after each sent 2 MiB and received one 60 KB frame and
//               stayed idle for over 5 s (when connections give the pages
//               back); each count measured in a fresh child process.
//
// Usage: zeffram-bench-e2e [--smoke] [--json FILE]
// --smoke runs every part once, briefly (no figure is meaningful then).
#include <poll.h>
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

#include "latency.h"
#include "platform/platform.h"
#include "process_stats.h"
#include "protocol/frames.h"
#include "zeffram/net_connection.h"
#include "zeffram/zeffram.h"

namespace plat = zf::plat;
namespace frames = zf::frames;
using zf::bench::NowSeconds;

namespace {

struct Settings {
    double sleepSamples = 1000;   // Sleep(1) calls timed
    double warmupSeconds = 0.5;   // throughput: before counting
    double measureSeconds = 3.0;  // throughput: counted, for each direction
    std::vector<int> idleCounts{1, 100, 1000};
    double idleSeconds = 3.0;
    std::vector<int> memoryCounts{1, 100, 1000};
    std::vector<int> trafficMemoryCounts{1, 100};
    zf::bench::LatencySettings latency;
};

// The traffic of the memory case: per connection, kTrafficFrames frames of
// 65,536 bytes sent, and one frame of kTrafficReplyPayload bytes received.
const int kTrafficFrames = 32;
const unsigned int kTrafficFramePayload = 65536 - frames::kV100HeaderSize;
const unsigned int kTrafficReplyPayload = 60000;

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

    // One sink for every client accepted so far: a thread that reads and
    // counts everything they send, with one small buffer, so that the memory
    // case counts little of the peer's own.
    void StartSinks() {
        std::vector<pollfd> entries;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (plat::Socket s : m_clients) entries.push_back({static_cast<int>(s), POLLIN, 0});
        }
        m_sink = std::thread([this, entries]() mutable {
            std::vector<unsigned char> buffer(1 << 16);
            std::size_t open = entries.size();
            while (open > 0 && poll(entries.data(), entries.size(), -1) >= 0) {
                for (pollfd& e : entries) {
                    if (e.fd < 0 || e.revents == 0) continue;
                    const int r = plat::SocketRecv(static_cast<plat::Socket>(e.fd), buffer.data(),
                                                   static_cast<int>(buffer.size()));
                    if (r <= 0) {
                        e.fd = -1;
                        --open;
                        continue;
                    }
                    m_sunk.fetch_add(static_cast<std::uint64_t>(r), std::memory_order_relaxed);
                }
            }
        });
    }

    // One server frame with a payload of payloadBytes to every client.
    bool SendFrameToAll(std::uint32_t payloadBytes) {
        std::vector<unsigned char> frame(frames::kV100HeaderSize + payloadBytes, 0x44);
        frames::PutV100Header(frame.data(), frames::kServerMarkerV100, 0x0052, payloadBytes);
        std::lock_guard<std::mutex> guard(m_lock);
        for (plat::Socket s : m_clients) {
            std::size_t sent = 0;
            while (sent < frame.size()) {
                const int r =
                    plat::SocketSend(s, frame.data() + sent, static_cast<int>(frame.size() - sent));
                if (r <= 0) return false;
                sent += static_cast<std::size_t>(r);
            }
        }
        return true;
    }

    // On the first client: a source of frames of frameBytes, over and over.
    void StartSource(std::size_t frameBytes) {
        plat::Socket s;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            s = m_clients.front();
        }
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

// Counts over settings.measureSeconds after the warm-up: *count() at both
// ends, per second.
template <typename Count>
double RatePerSecond(const Settings& settings, Count count) {
    const double warmupEnd = NowSeconds() + settings.warmupSeconds;
    while (NowSeconds() < warmupEnd) plat::SleepMs(10);
    const std::uint64_t c0 = count();
    const double t0 = NowSeconds();
    const double end = t0 + settings.measureSeconds;
    while (NowSeconds() < end) plat::SleepMs(10);
    return static_cast<double>(count() - c0) / (NowSeconds() - t0);
}

// Sending: a standing backlog (a thread refills the queue with 4 KiB frames
// while there is room, with a short sleep when it is full) and a sink.
bool MeasureSent(const Settings& settings, double* bytesPerSecond) {
    Peer peer;
    if (!peer.Ok()) return false;
    CountingListener listener;
    CNetConnection connection;
    if (!Open(connection, peer.Port(), &listener) || !peer.WaitForClients(1, 20)) return false;
    peer.StartSinks();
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
    *bytesPerSecond = RatePerSecond(settings, [&] { return peer.Sunk(); });
    producing = false;
    producer.join();
    connection.Disconnect();
    peer.Stop();
    return listener.Resets() == 0;
}

// Receiving: a source streams 16-byte frames at a connection that sends
// nothing.
bool MeasureReceived(const Settings& settings, double* framesPerSecond) {
    Peer peer;
    if (!peer.Ok()) return false;
    CountingListener listener;
    CNetConnection connection;
    if (!Open(connection, peer.Port(), &listener) || !peer.WaitForClients(1, 20)) return false;
    peer.StartSource(16);
    *framesPerSecond = RatePerSecond(settings, [&] { return listener.Frames(); });
    connection.Disconnect();
    peer.Stop();
    return listener.Resets() == 0;
}

Throughput RunThroughput(const Settings& settings) {
    Throughput result;
    result.sleepSeconds = MeasureSleepOneSeconds(static_cast<int>(settings.sleepSamples));
    result.bytesCeiling = frames::kSendChunkSize / result.sleepSeconds;
    result.framesCeiling = 1.0 / result.sleepSeconds;
    result.ok = MeasureSent(settings, &result.bytesPerSecond) &&
                MeasureReceived(settings, &result.framesPerSecond);
    return result;
}

struct Idle {
    bool ok = false;
    int connections = 0;
    double coreFractionPerConnection = 0;
};

Idle RunIdle(const Settings& settings, int count) {
    Idle result;
    result.connections = count;
    Peer peer;
    if (!peer.Ok()) return result;
    std::vector<std::unique_ptr<CNetConnection>> connections;
    for (int i = 0; i < count; ++i) {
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
    result.coreFractionPerConnection = cpu / wall / count;
    result.ok = true;
    return result;
}

// Per connection: kTrafficFrames frames sent (queued round-robin, as room
// allows) and one server frame received; true once all of it has arrived.
bool CarryTraffic(std::vector<std::unique_ptr<CNetConnection>>& connections, Peer& peer,
                  CountingListener& listener) {
    peer.StartSinks();
    if (!peer.SendFrameToAll(kTrafficReplyPayload)) return false;
    std::vector<unsigned char> payload(kTrafficFramePayload, 0x66);
    std::vector<int> queued(connections.size(), 0);
    const double deadline = NowSeconds() + 60;
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            while (queued[i] < kTrafficFrames &&
                   connections[i]->SendCommand_V100(0x0012, kTrafficFramePayload, payload.data())) {
                ++queued[i];
            }
            more = more || queued[i] < kTrafficFrames;
        }
        if (more) plat::SleepMs(1);
        if (NowSeconds() > deadline) return false;
    }
    const std::uint64_t total = std::uint64_t{65536} * kTrafficFrames * connections.size();
    while (peer.Sunk() < total || listener.Frames() < connections.size()) {
        if (NowSeconds() > deadline) return false;
        plat::SleepMs(5);
    }
    return true;
}

// In a child process: resident bytes per connection with count connections
// open (after traffic when asked), or -1 when they could not be opened.
double MemoryPerConnection(int count, bool traffic) {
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
    CountingListener listener;
    const std::uint64_t before = zf::bench::ResidentBytes();
    std::vector<std::unique_ptr<CNetConnection>> connections;
    for (int i = 0; i < count; ++i) {
        connections.emplace_back(new CNetConnection);
        if (!Open(*connections.back(), peer.Port(), &listener)) return -1;
    }
    if (!peer.WaitForClients(static_cast<std::size_t>(count) + 1, 30)) return -1;
    if (traffic && !CarryTraffic(connections, peer, listener)) return -1;
    // Connections give the pages that traffic touched back after 5 s idle.
    plat::SleepMs(traffic ? 5300 : 300);
    const std::uint64_t after = zf::bench::ResidentBytes();
    for (auto& c : connections) c->Disconnect();
    return (static_cast<double>(after) - static_cast<double>(before)) / count;
}

double MemoryInChild(int count, bool traffic) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(pipeFds[0]);
        InitZeffram(nullptr);
        const double perConnection = MemoryPerConnection(count, traffic);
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

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    const char* jsonPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            settings.sleepSamples = 20;
            settings.warmupSeconds = 0.05;
            settings.measureSeconds = 0.2;
            settings.idleCounts = {1, 4};
            settings.idleSeconds = 0.2;
            settings.memoryCounts = {1, 10};
            settings.trafficMemoryCounts = {1, 4};
            settings.latency.backToBack = 20;
            settings.latency.afterQuiet = 3;
            settings.latency.quietMinMs = 5;
            settings.latency.quietMaxMs = 20;
            settings.latency.roundTrips = 20;
            settings.latency.bursts = 2;
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            jsonPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--json FILE]\n", argv[0]);
            return 2;
        }
    }
    zf::plat::RaiseDescriptorLimit(1u << 20);  // both ends of every connection

    // The memory children are forked first, while this process has no
    // threads of its own.
    struct MemoryFigure {
        int connections;
        bool traffic;
        double bytesPerConnection;
    };
    std::vector<MemoryFigure> memory;
    for (int count : settings.memoryCounts)
        memory.push_back({count, false, MemoryInChild(count, false)});
    for (int count : settings.trafficMemoryCounts) {
        memory.push_back({count, true, MemoryInChild(count, true)});
    }

    if (!InitZeffram(nullptr)) {
        std::fprintf(stderr, "InitZeffram failed\n");
        return 1;
    }
    const Throughput throughput = RunThroughput(settings);
    const zf::bench::Latency latency = zf::bench::RunLatency(settings.latency);
    std::vector<Idle> idle;
    for (int count : settings.idleCounts) idle.push_back(RunIdle(settings, count));
    UninitZeffram();

    std::printf("Sleep(1) measured: %.3f ms -> at most %.0f passes/s\n",
                throughput.sleepSeconds * 1e3, 1.0 / throughput.sleepSeconds);
    std::printf("sent:     %.0f bytes/s, ceiling %.0f bytes/s, ratio %.3f\n",
                throughput.bytesPerSecond, throughput.bytesCeiling,
                throughput.bytesPerSecond / throughput.bytesCeiling);
    std::printf("received: %.0f frames/s, ceiling %.0f frames/s, ratio %.3f\n",
                throughput.framesPerSecond, throughput.framesCeiling,
                throughput.framesPerSecond / throughput.framesCeiling);
    zf::bench::PrintLatency(latency);
    for (const Idle& i : idle) {
        std::printf("idle: %d connections, %.6f%% of one core per connection\n", i.connections,
                    i.coreFractionPerConnection * 100);
    }
    for (const MemoryFigure& m : memory) {
        std::printf("memory: %d connections%s, %.0f resident bytes per connection\n", m.connections,
                    m.traffic ? " after traffic" : "", m.bytesPerConnection);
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
                     "  \"received_frames_per_second\": %.3f,\n  \"received_ceiling\": %.3f,\n",
                     throughput.sleepSeconds, throughput.ok ? "true" : "false",
                     throughput.bytesPerSecond, throughput.bytesCeiling, throughput.framesPerSecond,
                     throughput.framesCeiling);
        zf::bench::WriteLatencyJson(json, latency);
        std::fprintf(json, "  \"idle\": [");
        for (std::size_t i = 0; i < idle.size(); ++i) {
            std::fprintf(json,
                         "%s\n    {\"ok\": %s, \"connections\": %d, "
                         "\"core_fraction_per_connection\": %.9f}",
                         i == 0 ? "" : ",", idle[i].ok ? "true" : "false", idle[i].connections,
                         idle[i].coreFractionPerConnection);
        }
        std::fprintf(json, "\n  ],\n  \"memory\": [");
        for (std::size_t i = 0; i < memory.size(); ++i) {
            std::fprintf(json,
                         "%s\n    {\"connections\": %d, \"traffic\": %s, "
                         "\"bytes_per_connection\": %.1f}",
                         i == 0 ? "" : ",", memory[i].connections,
                         memory[i].traffic ? "true" : "false", memory[i].bytesPerConnection);
        }
        std::fprintf(json, "\n  ]\n}\n");
        std::fclose(json);
    }
    bool ok = throughput.ok && latency.ok;
    for (const Idle& i : idle) ok = ok && i.ok;
    for (const MemoryFigure& m : memory) ok = ok && m.bytesPerConnection >= 0;
    return ok ? 0 : 1;
}
