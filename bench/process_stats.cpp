/*
 * Resident memory is the page count in /proc/self/statm times the page size, while both time
 * functions hand their clock id to one helper that turns a timespec into seconds.
 */
#include "process_stats.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace zf {
namespace bench {

std::uint64_t ResidentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    // The resident count is the second field, so the first is parsed just to reach it.
    const int fields = std::fscanf(statm, "%llu %llu", &sizePages, &residentPages);
    std::fclose(statm);
    if (fields != 2) return 0;
    return residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

namespace {
double Seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    // 2 s and 500,000,000 ns give 2.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
}  // namespace

double ProcessCpuSeconds() {
    return Seconds(CLOCK_PROCESS_CPUTIME_ID);
}
double NowSeconds() {
    return Seconds(CLOCK_MONOTONIC);
}

}  // namespace bench
}  // namespace zf
