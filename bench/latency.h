// The latency cases of zeffram-bench-e2e: how long a request takes from the
// call to its first byte at the server, and a reply from the server to the
// listener's callback, beside the same exchanges over a plain blocking
// loopback socket (the floor on this machine). Loopback, bounded in count.
#ifndef ZEFFRAM_BENCH_LATENCY_H_
#define ZEFFRAM_BENCH_LATENCY_H_

#include <cstdio>
#include <vector>

namespace zf {
namespace bench {

// Milliseconds: median, 99th percentile and largest of a set of samples.
struct Spread {
    int samples = 0;
    double median = 0, p99 = 0, max = 0;
};
Spread SpreadOf(std::vector<double> milliseconds);

struct LatencySettings {
    int backToBack = 1000;  // requests, each sent once the last one arrived
    int afterQuiet = 100;   // requests, each after a quiet spell
    int quietMinMs = 60, quietMaxMs = 160;
    int roundTrips = 1000;  // request, immediate reply, callback
    int bursts = 20;        // bursts of burstFrames server frames
    int burstFrames = 200;
};

struct Latency {
    bool ok = false;
    Spread firstByteBackToBack, firstByteAfterQuiet, roundTrip;
    Spread burstFirst, burstLast;
    // The same over a plain blocking loopback socket.
    Spread floorFirstByte, floorRoundTrip;
};

// REQUIRES: the library is initialised.
Latency RunLatency(const LatencySettings& settings);

// Prints the figures, and writes them as the members of a JSON object (no
// braces, each line ending in a comma).
void PrintLatency(const Latency& latency);
void WriteLatencyJson(std::FILE* json, const Latency& latency);

}  // namespace bench
}  // namespace zf

#endif  // ZEFFRAM_BENCH_LATENCY_H_
