#include "support/test_os.h"

// psapi.h needs windows.h before it.
// clang-format off
#include "platform/win32/os.h"
#include <psapi.h>
// clang-format on

namespace zf {
namespace test {

std::size_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

bool OnlyOwnerMayEnter(const std::string& directory) {
    const DWORD attributes = GetFileAttributesA(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace test
}  // namespace zf
