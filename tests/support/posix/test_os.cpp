#include "support/test_os.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace zf {
namespace test {

std::size_t ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return got == 2 && page > 0 ? resident * static_cast<std::size_t>(page) : 0;
}

bool OnlyOwnerMayEnter(const std::string& directory) {
    struct stat info;
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & 077) == 0;
}

}  // namespace test
}  // namespace zf
