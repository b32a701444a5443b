/*
 * Measures request and reply times over loopback, timing the library's connection first and a
 * plain blocking socket last. A server on its own thread stamps the first byte of each request it
 * receives, a listener stamps each callback, and both put their times in lists that the measuring
 * thread waits on by index. Each sample is such a stamp minus a time taken just before the send,
 * so both ends must read the same clock, NowSeconds. RunLatency runs the cases in order and stops
 * at the first failure, leaving later figures at zero samples; the samples of each case are then
 * reduced to a median, p99 and maximum.
 */
#include "latency.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "process_stats.h"
#include "protocol/frames.h"
#include "zeffram/net_connection.h"

namespace zf {
namespace bench {
namespace {

namespace plat = zf::plat;
namespace frames = zf::frames;

// The limit for one wait on one event, not for a whole case: a lost frame ends its case after 5
// seconds instead of hanging the benchmark.
const double kPatienceSeconds = 5;
const unsigned short kRequestCommand = 0x0021;
const unsigned short kReplyCommand = 0x0051;
// Every request and reply has a 4-byte payload, so both sides can read fixed-size blocks and never
// need to parse a header.
const std::size_t kFrameBytes = frames::kV100HeaderSize + 4;

// Times of events, one per index, that another thread waits for in order.
class Stamps {
  public:
    void Add(double at) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_times.push_back(at);
        m_changed.notify_all();
    }
    // The time of event n (0-based), once it has happened; false after
    // kPatienceSeconds without it.
    bool Wait(std::size_t n, double* at) {
        std::unique_lock<std::mutex> held(m_lock);
        // The predicate is checked before sleeping, so an event that happened before the call is
        // returned at once. It asks for more than n entries because n is 0-based: event 0 needs
        // one entry.
        if (!m_changed.wait_for(held, std::chrono::duration<double>(kPatienceSeconds),
                                [&] { return m_times.size() > n; })) {
            return false;
        }
        *at = m_times[n];
        return true;
    }
    // Callers take this as the base index before they cause new events, so one list can serve
    // several cases in a row.
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_times.size();
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<double> m_times;
};

// A send may take only part of the block, which matters for bursts of many frames, so it loops
// until all n bytes are handed over. Zero or a negative result counts as failure.
bool SendAll(plat::Socket s, const unsigned char* bytes, std::size_t n) {
    std::size_t sent = 0;
    while (sent < n) {
        const int r = plat::SocketSend(s, bytes + sent, static_cast<int>(n - sent));
        if (r <= 0) return false;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

// Reads n bytes; *firstAt is the time the first of them arrived.
bool RecvAll(plat::Socket s, unsigned char* bytes, std::size_t n, double* firstAt) {
    std::size_t got = 0;
    while (got < n) {
        const int r = plat::SocketRecv(s, bytes + got, static_cast<int>(n - got));
        if (r <= 0) return false;
        // Stamped only on the first successful read, so a frame that arrives in pieces is still
        // timed by its first byte. The stamp is taken after the receive returns and so includes
        // the wake-up of the reading thread.
        if (got == 0 && firstAt != nullptr) *firstAt = NowSeconds();
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void PutFrame(unsigned char* at, std::uint16_t marker, std::uint16_t command) {
    frames::PutV100Header(at, marker, command, 4);
    std::memset(at + frames::kV100HeaderSize, 0x5A, 4);
}

// A loopback server for one client with blocking calls on its own thread:
// stamps the first byte of every 12-byte frame it receives and, when asked,
// answers each one at once with a 12-byte server frame. Bursts of server
// frames go out on request, with the time just before their send.
class StampingPeer {
  public:
    explicit StampingPeer(bool answer) : m_answer(answer) {
        m_listener = plat::TcpListenLoopback(0, &m_port);
        // Started in the constructor's body, when all members are already initialised, because
        // Serve uses the lock and the client socket declared after m_thread. Without a listener no
        // thread exists, and the destructor returns early for the same reason.
        if (m_listener != plat::kInvalidSocket) m_thread = std::thread([this] { Serve(); });
    }
    ~StampingPeer() {
        if (m_listener == plat::kInvalidSocket) return;
        plat::SocketShutdownBoth(m_listener);
        plat::SocketClose(m_listener);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The flag and the client socket change under one lock, which settles a connection
            // accepted during shutdown. Either Serve has stored the client and it is shut down
            // here, or Serve finds m_stopping set and shuts it down itself. Otherwise the join
            // below could wait on a receive that nothing ends.
            m_stopping = true;
            if (m_client != plat::kInvalidSocket) plat::SocketShutdownBoth(m_client);
        }
        m_thread.join();
        // Closed only after the join, so Serve can't still be using the descriptor.
        if (m_client != plat::kInvalidSocket) plat::SocketClose(m_client);
    }
    bool Ok() const { return m_listener != plat::kInvalidSocket; }
    std::uint16_t Port() const { return m_port; }
    Stamps& Arrivals() { return m_arrivals; }

    // Sends frames server frames in one send; returns the time before it,
    // or a negative value when there is no client.
    double Burst(int count) {
        std::vector<unsigned char> block(kFrameBytes * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            PutFrame(block.data() + kFrameBytes * static_cast<std::size_t>(i),
                     frames::kServerMarkerV100, kReplyCommand);
        }
        plat::Socket s;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            s = m_client;
        }
        if (s == plat::kInvalidSocket) return -1;
        // Taken after the block is built, so that filling the frames isn't counted in the latency.
        const double at = NowSeconds();
        return SendAll(s, block.data(), block.size()) ? at : -1;
    }

  private:
    void Serve() {
        const plat::Socket s = plat::SocketAccept(m_listener);
        if (s == plat::kInvalidSocket) return;
        // Each burst and reply goes out at once, whatever the client has
        // acknowledged yet.
        plat::SocketSetNoDelay(s, true);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_client = s;
            if (m_stopping) plat::SocketShutdownBoth(s);
        }
        unsigned char frame[kFrameBytes];
        unsigned char reply[kFrameBytes];
        PutFrame(reply, frames::kServerMarkerV100, kReplyCommand);
        for (;;) {
            double at = 0;
            if (!RecvAll(s, frame, sizeof frame, &at)) return;
            // The reply goes out before the arrival is recorded, so taking the lock and waking a
            // waiter don't lengthen the round trip. A client may therefore hold the reply before
            // the arrival is in the list and has to wait for it there.
            if (m_answer && !SendAll(s, reply, sizeof reply)) return;
            m_arrivals.Add(at);
        }
    }

    const bool m_answer;
    plat::Socket m_listener = plat::kInvalidSocket;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    bool m_stopping = false;
    plat::Socket m_client = plat::kInvalidSocket;
    Stamps m_arrivals;
};

class StampingListener : public IClientListener {
  public:
    bool OnCommand(CNetConnection*, unsigned short, unsigned short, unsigned int,
                   unsigned char*) override {
        m_callbacks.Add(NowSeconds());
        return true;
    }
    void OnReset(CNetConnection*) override { m_resets = true; }
    Stamps& Callbacks() { return m_callbacks; }
    bool Reset() const { return m_resets; }

  private:
    Stamps m_callbacks;
    // Atomic because the measuring thread reads it without a lock, while the library's callback
    // sets it.
    std::atomic<bool> m_resets{false};
};

double Ms(double seconds) {
    return seconds * 1e3;
}

// count requests, each issued once the event of the last one has happened
// (its arrival at the server, or the callback of its reply), after a quiet
// spell of quietMin..quietMax ms when quietMax > 0. The samples: the time
// from the call to the request's event.
bool TimeRequests(CNetConnection& c, Stamps& events, int count, int quietMinMs, int quietMaxMs,
                  Spread* out) {
    // The fixed seed gives the same sequence of quiet spells in each run, so that runs can be
    // compared.
    std::minstd_rand random(7);
    // The distribution needs its lower bound to be no larger than its upper one; the max keeps
    // that true.
    std::uniform_int_distribution<int> quiet(quietMinMs, std::max(quietMinMs, quietMaxMs));
    unsigned char payload[4] = {1, 2, 3, 4};
    std::vector<double> samples;
    // Events of earlier cases stay in the list. After 1000 back-to-back requests the base is 1000,
    // so the first request after a quiet spell waits for event 1000. This holds because each
    // request's event is awaited before the next request is sent.
    const std::size_t base = events.Count();
    for (int i = 0; i < count; ++i) {
        if (quietMaxMs > 0) plat::SleepMs(static_cast<std::uint32_t>(quiet(random)));
        const double t0 = NowSeconds();
        if (!c.SendCommand_V100(kRequestCommand, sizeof payload, payload)) return false;
        double at = 0;
        if (!events.Wait(base + static_cast<std::size_t>(i), &at)) return false;
        samples.push_back(Ms(at - t0));
    }
    *out = SpreadOf(samples);
    return true;
}

bool Bursts(StampingPeer& peer, StampingListener& listener, const LatencySettings& settings,
            Spread* first, Spread* last) {
    std::vector<double> firsts, lasts;
    for (int b = 0; b < settings.bursts; ++b) {
        plat::SleepMs(static_cast<std::uint32_t>(settings.quietMinMs));
        // Read before the burst, since callbacks may begin before Burst returns. With 1000 round
        // trips done and 200 frames per burst, the first burst waits for callbacks 1000 and 1199,
        // and the next one starts at 1200. Waiting for the last callback keeps one burst out of
        // the next one's count.
        const std::size_t base = listener.Callbacks().Count();
        const double t0 = peer.Burst(settings.burstFrames);
        double a = 0, z = 0;
        if (t0 < 0 || !listener.Callbacks().Wait(base, &a) ||
            !listener.Callbacks().Wait(base + static_cast<std::size_t>(settings.burstFrames) - 1,
                                       &z)) {
            return false;
        }
        firsts.push_back(Ms(a - t0));
        lasts.push_back(Ms(z - t0));
    }
    *first = SpreadOf(firsts);
    *last = SpreadOf(lasts);
    return true;
}

// The floor: the same request and reply with blocking send and recv.
bool PlainSocket(const LatencySettings& settings, Spread* firstByte, Spread* roundTrip) {
    StampingPeer peer(true);
    if (!peer.Ok()) return false;
    const plat::Socket s = plat::TcpSocket();
    if (s == plat::kInvalidSocket) return false;
    bool ok = plat::SocketConnect(s, plat::ParseIPv4("127.0.0.1"), peer.Port()) == 0 &&
              plat::SocketSetNoDelay(s, true) == 0;
    unsigned char frame[kFrameBytes];
    unsigned char reply[kFrameBytes];
    PutFrame(frame, frames::kClientMarkerV100, kRequestCommand);
    std::vector<double> firsts, trips;
    for (int i = 0; ok && i < settings.roundTrips; ++i) {
        const double t0 = NowSeconds();
        ok = SendAll(s, frame, sizeof frame) && RecvAll(s, reply, sizeof reply, nullptr);
        const double t1 = NowSeconds();
        double at = 0;
        // The reply can overtake the record of the request's arrival, so this waits; t1 is already
        // taken and the wait doesn't count in the round trip.
        ok = ok && peer.Arrivals().Wait(static_cast<std::size_t>(i), &at);
        firsts.push_back(Ms(at - t0));
        trips.push_back(Ms(t1 - t0));
    }
    // Ends the server's blocking receive, so that its thread returns before the peer's destructor
    // joins it.
    plat::SocketShutdownBoth(s);
    plat::SocketClose(s);
    *firstByte = SpreadOf(firsts);
    *roundTrip = SpreadOf(trips);
    return ok;
}

void PrintSpread(const char* name, const Spread& s) {
    std::printf("%-34s median %7.3f ms  p99 %7.3f ms  max %8.3f ms  (%d samples)\n", name, s.median,
                s.p99, s.max, s.samples);
}

void JsonSpread(std::FILE* json, const char* name, const Spread& s) {
    std::fprintf(json,
                 "  \"%s\": {\"samples\": %d, \"median_ms\": %.4f, \"p99_ms\": %.4f, "
                 "\"max_ms\": %.4f},\n",
                 name, s.samples, s.median, s.p99, s.max);
}

}  // namespace

Spread SpreadOf(std::vector<double> ms) {
    Spread s;
    if (ms.empty()) return s;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        // Nearest rank, rounded up by adding 0.999 before truncating. With 1000 samples, p99 gives
        // 990.999, so rank 990 and index 989; with 5 samples the median gives 3.499, so rank 3,
        // the middle one. An even count takes the lower of the two middle samples. The clamp keeps
        // the rank within 1 and the sample count.
        const std::size_t rank =
            static_cast<std::size_t>(q * static_cast<double>(ms.size()) + 0.999);
        return ms[std::min(ms.size(), std::max<std::size_t>(rank, 1)) - 1];
    };
    s.samples = static_cast<int>(ms.size());
    s.median = at(0.5);
    s.p99 = at(0.99);
    s.max = ms.back();
    return s;
}

Latency RunLatency(const LatencySettings& settings) {
    Latency result;
    // The request side: a server that only stamps.
    bool ok;
    {
        // Declared before the connection, so it is destroyed after it and the server outlives its
        // client.
        StampingPeer peer(false);
        CNetConnection c;
        c.SetServer("127.0.0.1", peer.Port(), false);
        ok = peer.Ok() && c.Connect() &&
             TimeRequests(c, peer.Arrivals(), settings.backToBack, 0, 0,
                          &result.firstByteBackToBack) &&
             TimeRequests(c, peer.Arrivals(), settings.afterQuiet, settings.quietMinMs,
                          settings.quietMaxMs, &result.firstByteAfterQuiet);
        // Reached on failure too, since the chain above only skips the remaining cases and doesn't
        // return.
        c.Disconnect();
    }
    // Round trips and bursts: a server that answers every request.
    {
        StampingPeer peer(true);
        StampingListener listener;
        CNetConnection c;
        c.SetServer("127.0.0.1", peer.Port(), false);
        c.AddClientListener(&listener);
        ok = ok && peer.Ok() && c.Connect() &&
             TimeRequests(c, listener.Callbacks(), settings.roundTrips, 0, 0, &result.roundTrip) &&
             Bursts(peer, listener, settings, &result.burstFirst, &result.burstLast) &&
             !listener.Reset();
        c.Disconnect();
    }
    ok = ok && PlainSocket(settings, &result.floorFirstByte, &result.floorRoundTrip);
    result.ok = ok;
    return result;
}

void PrintLatency(const Latency& l) {
    PrintSpread("first byte, back to back:", l.firstByteBackToBack);
    PrintSpread("first byte, after quiet:", l.firstByteAfterQuiet);
    PrintSpread("round trip to the callback:", l.roundTrip);
    PrintSpread("burst, first callback:", l.burstFirst);
    PrintSpread("burst, last callback:", l.burstLast);
    PrintSpread("plain socket, first byte:", l.floorFirstByte);
    PrintSpread("plain socket, round trip:", l.floorRoundTrip);
}

void WriteLatencyJson(std::FILE* json, const Latency& l) {
    // Written first and also for a failed run, whose figures may be zeros; a reader should check
    // it before using them.
    std::fprintf(json, "  \"latency_ok\": %s,\n", l.ok ? "true" : "false");
    JsonSpread(json, "first_byte_back_to_back", l.firstByteBackToBack);
    JsonSpread(json, "first_byte_after_quiet", l.firstByteAfterQuiet);
    JsonSpread(json, "round_trip", l.roundTrip);
    JsonSpread(json, "burst_first_callback", l.burstFirst);
    JsonSpread(json, "burst_last_callback", l.burstLast);
    JsonSpread(json, "plain_socket_first_byte", l.floorFirstByte);
    JsonSpread(json, "plain_socket_round_trip", l.floorRoundTrip);
}

}  // namespace bench
}  // namespace zf
