// Page blocks on POSIX: anonymous private mappings, whose pages madvise can
// give back while the mapping stays.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/faults.h"
#include "platform/platform.h"

namespace zf {
namespace plat {

void* PagesAllocate(std::size_t bytes) {
    if (Seam(FaultCall::kPages) != 0) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void PagesFree(void* block, std::size_t bytes) {
    munmap(block, bytes);
}

// MADV_DONTNEED on a private anonymous mapping drops the pages at once; the
// next touch of one maps a fresh zero page.
void PagesDiscard(void* begin, std::size_t bytes) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace plat
}  // namespace zf
