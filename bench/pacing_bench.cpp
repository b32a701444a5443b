// zeffram-bench-pacing: the daemon thread's two pacings beside a plain
// blocking socket, a buffered reader and ZeroMQ, in one run over loopback,
// for the same work:
//
//   receive small   16-byte frames streamed at the client: frames/s (the plain
//                   reader does one recv for the header and one for the
//                   payload; the buffered reader recvs up to 64 KiB and takes
//                   every whole frame out of its buffer; ZeroMQ PUSH/PULL
//                   over loopback TCP carries each frame as one message),
//                   and CPU time per received frame
//   receive large   60,000-byte payloads streamed: MB/s
//   burst           2,000 small frames written at once into an idle
//                   connection: from the write to the last frame handed over
//   send            a standing backlog of 4 KiB frames sunk by the server:
//                   MB/s (the plain writer sends 64 KiB blocks)
//   round trip      a request, the server's immediate reply, the callback;
//                   back to back (plain: send, then recv): median and 99th
//                   percentile
//
// The buffered reader and ZeroMQ take part in the receiving cases only.
//
// Usage: zeffram-bench-pacing [--smoke] [--json FILE]
// --smoke runs every case once, briefly (no figure is meaningful then).
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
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

const std::uint32_t kSmallPayload = 8;  // a 16-byte frame
const std::uint32_t kLargePayload = 60000;
const int kBurstFrames = 2000;
const unsigned short kCommand = 0x0050;

struct Settings {
    double warmupSeconds = 0.3;
    double measureSeconds = 1.5;
    int bursts = 20;
    int roundTrips = 2000;
};

// ---- Loopback plumbing --------------------------------------------------------

bool SendAll(plat::Socket s, const unsigned char* bytes, std::size_t n) {
    for (std::size_t sent = 0; sent < n;) {
        const int r = plat::SocketSend(s, bytes + sent, static_cast<int>(n - sent));
        if (r <= 0) return false;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

bool RecvAll(plat::Socket s, unsigned char* bytes, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
        const int r = plat::SocketRecv(s, bytes + got, static_cast<int>(n - got));
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// count server frames of payload bytes each, back to back.
std::vector<unsigned char> ServerFrames(std::uint32_t payload, std::size_t count) {
    const std::size_t size = frames::kV100HeaderSize + payload;
    std::vector<unsigned char> block(size * count, 0x33);
    for (std::size_t i = 0; i < count; ++i) {
        frames::PutV100Header(block.data() + i * size, frames::kServerMarkerV100, kCommand,
                              payload);
    }
    return block;
}

// A client under test: the library with one of its pacings, a plain socket
// read frame by frame or through a 64 KiB buffer, or a ZeroMQ PULL socket.
enum class Kind { kPlain, kBuffered, kZeroMq, kLibrary };
struct Client {
    const char* name;
    Kind kind;
    CNetConnection::Pacing pacing;
    // Over a plain socket of its own.
    bool plain() const { return kind == Kind::kPlain || kind == Kind::kBuffered; }
};
const Client kClients[] = {
    {"plain socket", Kind::kPlain, CNetConnection::kPacingDefault},
    {"buffered 64 KiB reader", Kind::kBuffered, CNetConnection::kPacingDefault},
    {"ZeroMQ PUSH/PULL", Kind::kZeroMq, CNetConnection::kPacingDefault},
    {"default pacing", Kind::kLibrary, CNetConnection::kPacingDefault},
    {"throughput pacing", Kind::kLibrary, CNetConnection::kPacingThroughput},
};
const std::size_t kPlainClient = 0, kBufferedClient = 1, kZeroMqClient = 2;

// Reads server frames from a plain socket into a 64 KiB buffer and counts
// every whole frame in it before reading again; the rest of a frame moves to
// the front. The buffer holds a whole frame of up to 64 KiB.
class BufferedReader {
  public:
    explicit BufferedReader(plat::Socket s) : m_socket(s), m_buffer(65536) {}
    // Reads once; the frames completed by it, or -1 once the socket is done.
    int ReadFrames() {
        const int r = plat::SocketRecv(m_socket, m_buffer.data() + m_have,
                                       static_cast<int>(m_buffer.size() - m_have));
        if (r <= 0) return -1;
        m_have += static_cast<std::size_t>(r);
        int frames = 0;
        std::size_t at = 0;
        while (m_have - at >= frames::kV100HeaderSize) {
            const std::size_t size =
                frames::kV100HeaderSize + frames::GetU32(m_buffer.data() + at + 4);
            if (m_have - at < size) break;
            at += size;
            ++frames;
        }
        std::memmove(m_buffer.data(), m_buffer.data() + at, m_have - at);
        m_have -= at;
        return frames;
    }

  private:
    plat::Socket m_socket;
    std::vector<unsigned char> m_buffer;
    std::size_t m_have = 0;
};

// A ZeroMQ PUSH socket bound to a loopback TCP port and a PULL socket
// connected to it, in one context (one I/O thread). Waits time out after
// 100 ms so that the workers see their stop flag.
class ZeroMqLink {
  public:
    ZeroMqLink() : m_context(zmq_ctx_new()) {
        if (m_context == nullptr) return;
        push = zmq_socket(m_context, ZMQ_PUSH);
        pull = zmq_socket(m_context, ZMQ_PULL);
        const int timeoutMs = 100;
        char endpoint[256];
        std::size_t length = sizeof endpoint;
        ok = push != nullptr && pull != nullptr &&
             zmq_setsockopt(push, ZMQ_SNDTIMEO, &timeoutMs, sizeof timeoutMs) == 0 &&
             zmq_setsockopt(pull, ZMQ_RCVTIMEO, &timeoutMs, sizeof timeoutMs) == 0 &&
             zmq_bind(push, "tcp://127.0.0.1:*") == 0 &&
             zmq_getsockopt(push, ZMQ_LAST_ENDPOINT, endpoint, &length) == 0 &&
             zmq_connect(pull, endpoint) == 0;
    }
    ~ZeroMqLink() {
        const int linger = 0;
        for (void* s : {push, pull}) {
            if (s == nullptr) continue;
            zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
            zmq_close(s);
        }
        if (m_context != nullptr) zmq_ctx_term(m_context);
    }
    ZeroMqLink(const ZeroMqLink&) = delete;
    ZeroMqLink& operator=(const ZeroMqLink&) = delete;

    bool ok = false;
    void* push = nullptr;
    void* pull = nullptr;

  private:
    void* m_context;
};

class CountingListener : public IClientListener {
  public:
    std::function<void(std::uint64_t)> onFrame;  // with the frame's number (1-based)
    bool OnCommand(CNetConnection*, unsigned short, unsigned short, unsigned int,
                   unsigned char*) override {
        const std::uint64_t n = frames.fetch_add(1, std::memory_order_relaxed) + 1;
        if (onFrame) onFrame(n);
        return true;
    }
    void OnReset(CNetConnection*) override { resets.fetch_add(1); }
    std::atomic<std::uint64_t> frames{0};
    std::atomic<int> resets{0};
};

// One connection of either kind to a fresh loopback listener.
class Link {
  public:
    explicit Link(const Client& client) : m_client(client) {
        std::uint16_t port = 0;
        const plat::Socket listener = plat::TcpListenLoopback(0, &port);
        if (listener == plat::kInvalidSocket) return;
        if (client.plain()) {
            plain = plat::TcpSocket();
            if (plat::SocketConnect(plain, plat::ParseIPv4("127.0.0.1"), port) != 0) return;
            plat::SocketSetNoDelay(plain, true);
        } else {
            connection.SetPacing(client.pacing);
            connection.SetServer("127.0.0.1", port, false);
            connection.AddClientListener(&listener_);
            if (!connection.Connect()) return;
        }
        server = plat::SocketAccept(listener);
        plat::SocketClose(listener);
        plat::SocketSetNoDelay(server, true);
        ok = server != plat::kInvalidSocket;
    }
    ~Link() {
        if (!m_client.plain()) connection.Disconnect();
        if (plain != plat::kInvalidSocket) plat::SocketClose(plain);
        if (server != plat::kInvalidSocket) {
            plat::SocketShutdownBoth(server);
            plat::SocketClose(server);
        }
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool ok = false;
    plat::Socket server = plat::kInvalidSocket;
    plat::Socket plain = plat::kInvalidSocket;
    CNetConnection connection;
    CountingListener listener_;

  private:
    const Client& m_client;
};

// Runs work on a thread of its own until stop is set or it returns.
class Worker {
  public:
    template <typename Work>
    explicit Worker(Work work) : m_thread([this, work] { work(m_stop); }) {}
    ~Worker() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The rate of count() per second over the measured window, and the process
// CPU seconds spent in it.
template <typename Count>
double Rate(const Settings& settings, Count count, double* cpuSeconds) {
    plat::SleepMs(static_cast<std::uint32_t>(settings.warmupSeconds * 1000));
    const std::uint64_t c0 = count();
    const double cpu0 = zf::bench::ProcessCpuSeconds();
    const double t0 = NowSeconds();
    plat::SleepMs(static_cast<std::uint32_t>(settings.measureSeconds * 1000));
    const std::uint64_t c1 = count();
    const double t1 = NowSeconds();
    if (cpuSeconds != nullptr) *cpuSeconds = zf::bench::ProcessCpuSeconds() - cpu0;
    return static_cast<double>(c1 - c0) / (t1 - t0);
}

// ---- The cases ------------------------------------------------------------------

// NaN: not measured for this client.
struct Figures {
    double smallFramesPerSecond = NAN;
    double cpuMicrosecondsPerFrame = NAN;
    double largeBytesPerSecond = NAN;
    zf::bench::Spread burstMs;
    double sentBytesPerSecond = NAN;
    zf::bench::Spread roundTripMs;
    bool ok = true;
};

// Frames of payload bytes streamed through ZeroMQ, one message each.
double ReceiveZeroMq(const Settings& settings, std::uint32_t payload, double* cpuPerFrame,
                     bool* ok) {
    ZeroMqLink link;
    if (!link.ok) return *ok = false;
    const std::vector<unsigned char> frame = ServerFrames(payload, 1);
    Worker source([&](std::atomic<bool>& stop) {
        while (!stop) zmq_send(link.push, frame.data(), frame.size(), 0);
    });
    std::atomic<std::uint64_t> received{0};
    Worker reader([&](std::atomic<bool>& stop) {
        std::vector<unsigned char> buffer(frame.size());
        while (!stop) {
            if (zmq_recv(link.pull, buffer.data(), buffer.size(), 0) ==
                static_cast<int>(frame.size())) {
                received.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    double cpu = 0;
    const double rate = Rate(
        settings, [&] { return received.load(); }, &cpu);
    if (cpuPerFrame != nullptr) *cpuPerFrame = cpu / (rate * settings.measureSeconds) * 1e6;
    source.Stop();
    reader.Stop();
    return rate;
}

// Frames of payload bytes streamed at the client: frames per second (and the
// CPU per frame when asked).
double Receive(const Settings& settings, const Client& client, std::uint32_t payload,
               double* cpuPerFrame, bool* ok) {
    if (client.kind == Kind::kZeroMq) return ReceiveZeroMq(settings, payload, cpuPerFrame, ok);
    Link link(client);
    if (!link.ok) return *ok = false;
    const std::vector<unsigned char> block =
        ServerFrames(payload, std::max<std::size_t>(1, 65536 / (8 + payload)));
    const plat::Socket server = link.server;
    Worker source([&block, server](std::atomic<bool>& stop) {
        while (!stop && SendAll(server, block.data(), block.size())) {
        }
    });
    std::atomic<std::uint64_t> plainFrames{0};
    Worker reader([&](std::atomic<bool>& stop) {
        if (client.kind == Kind::kBuffered) {
            BufferedReader buffered(link.plain);
            for (int n = 0; !stop && (n = buffered.ReadFrames()) >= 0;) {
                plainFrames.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
            }
            return;
        }
        if (client.kind != Kind::kPlain) return;
        std::vector<unsigned char> buffer(8 + payload);
        while (!stop && RecvAll(link.plain, buffer.data(), 8) &&
               RecvAll(link.plain, buffer.data() + 8, payload)) {
            plainFrames.fetch_add(1, std::memory_order_relaxed);
        }
    });
    double cpu = 0;
    const double rate = Rate(
        settings,
        [&] { return client.plain() ? plainFrames.load() : link.listener_.frames.load(); }, &cpu);
    if (cpuPerFrame != nullptr) *cpuPerFrame = cpu / (rate * settings.measureSeconds) * 1e6;
    // The server's end closes first, so that both threads end.
    plat::SocketShutdownBoth(link.server);
    if (link.plain != plat::kInvalidSocket) plat::SocketShutdownBoth(link.plain);
    if (!client.plain()) link.connection.Disconnect();
    source.Stop();
    reader.Stop();
    return rate;
}

// kBurstFrames small frames in one write into an idle connection, settings.bursts
// times: milliseconds from the write to the last frame handed over.
zf::bench::Spread BurstZeroMq(const Settings& settings, bool* ok) {
    ZeroMqLink link;
    std::vector<double> samples;
    if (!link.ok) {
        *ok = false;
        return zf::bench::SpreadOf(samples);
    }
    const std::vector<unsigned char> frame = ServerFrames(kSmallPayload, 1);
    unsigned char buffer[8 + kSmallPayload];
    for (int b = 1; b <= settings.bursts; ++b) {
        plat::SleepMs(30);  // idle before each burst
        const double start = NowSeconds();
        for (int i = 0; i < kBurstFrames; ++i) zmq_send(link.push, frame.data(), frame.size(), 0);
        for (int i = 0; i < kBurstFrames; ++i) {
            if (zmq_recv(link.pull, buffer, sizeof buffer, 0) != static_cast<int>(sizeof buffer)) {
                *ok = false;
            }
        }
        samples.push_back((NowSeconds() - start) * 1e3);
    }
    return zf::bench::SpreadOf(samples);
}

zf::bench::Spread Burst(const Settings& settings, const Client& client, bool* ok) {
    if (client.kind == Kind::kZeroMq) return BurstZeroMq(settings, ok);
    Link link(client);
    std::vector<double> samples;
    if (!link.ok) {
        *ok = false;
        return zf::bench::SpreadOf(samples);
    }
    const std::vector<unsigned char> block = ServerFrames(kSmallPayload, kBurstFrames);
    std::atomic<double> lastAt{0};
    std::atomic<std::uint64_t> done{0};
    link.listener_.onFrame = [&](std::uint64_t n) {
        if (n % kBurstFrames == 0) {
            lastAt = NowSeconds();
            done = n / kBurstFrames;
        }
    };
    // The default pacing takes about two seconds a burst: a few do.
    const bool slow = !client.plain() && client.pacing == CNetConnection::kPacingDefault;
    const int bursts = slow ? std::min(settings.bursts, 3) : settings.bursts;
    for (int b = 1; b <= bursts; ++b) {
        plat::SleepMs(30);  // idle before each burst
        const double start = NowSeconds();
        if (!SendAll(link.server, block.data(), block.size())) break;
        if (client.kind == Kind::kBuffered) {
            BufferedReader buffered(link.plain);
            for (int got = 0, n = 0; got < kBurstFrames; got += n) {
                if ((n = buffered.ReadFrames()) < 0) {
                    *ok = false;
                    break;
                }
            }
            lastAt = NowSeconds();
        } else if (client.plain()) {
            unsigned char frame[8 + kSmallPayload];
            for (int i = 0; i < kBurstFrames; ++i) {
                if (!RecvAll(link.plain, frame, 8) ||
                    !RecvAll(link.plain, frame + 8, kSmallPayload)) {
                    *ok = false;
                }
            }
            lastAt = NowSeconds();
        } else {
            const double deadline = start + 10;
            while (done.load() < static_cast<std::uint64_t>(b) && NowSeconds() < deadline) {
                std::this_thread::yield();
            }
            if (done.load() < static_cast<std::uint64_t>(b)) *ok = false;
        }
        samples.push_back((lastAt.load() - start) * 1e3);
    }
    return zf::bench::SpreadOf(samples);
}

// A standing backlog sunk by the server: bytes per second.
double Send(const Settings& settings, const Client& client, bool* ok) {
    Link link(client);
    if (!link.ok) return *ok = false;
    std::atomic<std::uint64_t> sunk{0};
    const plat::Socket server = link.server;
    Worker sink([&sunk, server](std::atomic<bool>& stop) {
        std::vector<unsigned char> buffer(1 << 18);
        while (!stop) {
            const int r = plat::SocketRecv(server, buffer.data(), static_cast<int>(buffer.size()));
            if (r <= 0) return;
            sunk.fetch_add(static_cast<std::uint64_t>(r), std::memory_order_relaxed);
        }
    });
    Worker producer([&](std::atomic<bool>& stop) {
        if (client.plain()) {
            std::vector<unsigned char> block(65536, 0x77);
            while (!stop && SendAll(link.plain, block.data(), block.size())) {
            }
            return;
        }
        std::vector<unsigned char> payload(4096, 0x77);
        while (!stop) {
            if (!link.connection.SendCommand_V100(0x0011, 4096, payload.data())) {
                std::this_thread::yield();
            }
        }
    });
    const double rate = Rate(
        settings, [&] { return sunk.load(); }, nullptr);
    producer.Stop();
    if (link.plain != plat::kInvalidSocket) plat::SocketShutdownBoth(link.plain);
    if (!client.plain()) link.connection.Disconnect();
    plat::SocketShutdownBoth(link.server);
    sink.Stop();
    return rate;
}

// Request, immediate reply, callback (plain: send, recv), back to back.
zf::bench::Spread RoundTrip(const Settings& settings, const Client& client, bool* ok) {
    Link link(client);
    std::vector<double> samples;
    if (!link.ok) {
        *ok = false;
        return zf::bench::SpreadOf(samples);
    }
    const std::vector<unsigned char> reply = ServerFrames(kSmallPayload, 1);
    const plat::Socket server = link.server;
    Worker echo([&reply, server](std::atomic<bool>& stop) {
        unsigned char request[8 + kSmallPayload];
        while (!stop && RecvAll(server, request, sizeof request) &&
               SendAll(server, reply.data(), reply.size())) {
        }
    });
    unsigned char request[8 + kSmallPayload] = {};
    frames::PutV100Header(request, frames::kClientMarkerV100, 0x0021, kSmallPayload);
    unsigned char answer[8 + kSmallPayload];
    for (int i = 1; i <= settings.roundTrips && *ok; ++i) {
        const double start = NowSeconds();
        if (client.plain()) {
            *ok = SendAll(link.plain, request, sizeof request) &&
                  RecvAll(link.plain, answer, sizeof answer);
        } else {
            *ok = link.connection.SendCommand_V100(0x0021, kSmallPayload, request + 8);
            const double deadline = start + 10;
            while (*ok && link.listener_.frames.load() < static_cast<std::uint64_t>(i)) {
                if (NowSeconds() > deadline) *ok = false;
            }
        }
        samples.push_back((NowSeconds() - start) * 1e3);
    }
    plat::SocketShutdownBoth(link.server);
    if (!client.plain()) link.connection.Disconnect();
    echo.Stop();
    return zf::bench::SpreadOf(samples);
}

Figures Measure(const Settings& settings, const Client& client) {
    Figures f;
    f.smallFramesPerSecond =
        Receive(settings, client, kSmallPayload, &f.cpuMicrosecondsPerFrame, &f.ok);
    f.largeBytesPerSecond = Receive(settings, client, kLargePayload, nullptr, &f.ok) *
                            (frames::kV100HeaderSize + kLargePayload);
    f.burstMs = Burst(settings, client, &f.ok);
    // Sending and the round trip are a plain socket's either way.
    if (client.kind == Kind::kPlain || client.kind == Kind::kLibrary) {
        f.sentBytesPerSecond = Send(settings, client, &f.ok);
        f.roundTripMs = RoundTrip(settings, client, &f.ok);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    const char* jsonPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            settings.warmupSeconds = 0.02;
            settings.measureSeconds = 0.1;
            settings.bursts = 2;
            settings.roundTrips = 20;
        } else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            jsonPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--json FILE]\n", argv[0]);
            return 2;
        }
    }
    if (!InitZeffram(nullptr)) {
        std::fprintf(stderr, "InitZeffram failed\n");
        return 1;
    }
    std::vector<Figures> all;
    for (const Client& client : kClients) all.push_back(Measure(settings, client));
    UninitZeffram();

    const Figures& plain = all[kPlainClient];
    std::printf("%-24s %14s %9s %10s %10s %10s %10s %10s %9s\n", "", "small frames/s", "us CPU/fr",
                "large MB/s", "burst ms", "send MB/s", "rtt ms", "rtt p99", "");
    bool ok = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Figures& f = all[i];
        ok = ok && f.ok;
        std::printf("%-24s %14.0f %9.2f %10.1f %10.3f %10.1f %10.4f %10.4f %9s\n", kClients[i].name,
                    f.smallFramesPerSecond, f.cpuMicrosecondsPerFrame, f.largeBytesPerSecond / 1e6,
                    f.burstMs.median, f.sentBytesPerSecond / 1e6, f.roundTripMs.median,
                    f.roundTripMs.p99, f.ok ? "" : "(failed)");
    }
    for (std::size_t i = kZeroMqClient + 1; i < all.size(); ++i) {
        const Figures& f = all[i];
        std::printf(
            "%s: small %.3fx the buffered reader, %.2fx ZeroMQ, %.2fx plain; large %.2fx plain; "
            "send %.2fx plain; round trip p50 %.2fx, p99 %.2fx the plain time\n",
            kClients[i].name, f.smallFramesPerSecond / all[kBufferedClient].smallFramesPerSecond,
            f.smallFramesPerSecond / all[kZeroMqClient].smallFramesPerSecond,
            f.smallFramesPerSecond / plain.smallFramesPerSecond,
            f.largeBytesPerSecond / plain.largeBytesPerSecond,
            f.sentBytesPerSecond / plain.sentBytesPerSecond,
            f.roundTripMs.median / plain.roundTripMs.median,
            f.roundTripMs.p99 / plain.roundTripMs.p99);
    }
    if (jsonPath != nullptr) {
        std::FILE* json = std::fopen(jsonPath, "w");
        if (json == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", jsonPath);
            return 1;
        }
        std::fprintf(json, "[");
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Figures& f = all[i];
            const bool rtt = f.roundTripMs.samples > 0;
            const struct {
                const char* name;
                double value;
            } fields[] = {
                {"small_frames_per_second", f.smallFramesPerSecond},
                {"cpu_us_per_frame", f.cpuMicrosecondsPerFrame},
                {"large_bytes_per_second", f.largeBytesPerSecond},
                {"burst_ms_median", f.burstMs.median},
                {"burst_ms_max", f.burstMs.max},
                {"sent_bytes_per_second", f.sentBytesPerSecond},
                {"round_trip_ms_median", rtt ? f.roundTripMs.median : NAN},
                {"round_trip_ms_p99", rtt ? f.roundTripMs.p99 : NAN},
            };
            std::fprintf(json, "%s\n  {\"client\": \"%s\", \"ok\": %s", i == 0 ? "" : ",",
                         kClients[i].name, f.ok ? "true" : "false");
            // Not measured: null.
            for (const auto& field : fields) {
                if (std::isnan(field.value)) {
                    std::fprintf(json, ", \"%s\": null", field.name);
                } else {
                    std::fprintf(json, ", \"%s\": %.5f", field.name, field.value);
                }
            }
            std::fprintf(json, "}");
        }
        std::fprintf(json, "\n]\n");
        std::fclose(json);
    }
    return ok ? 0 : 1;
}
