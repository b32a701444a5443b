// Page blocks on Windows: committed VirtualAlloc regions. MEM_RESET tells the
// system that the pages' content is not needed any more (it is not written to
// the paging file); VirtualUnlock on pages that are not locked takes them out
// of the working set at once. Both keep the pages committed and usable.
#include <cstdint>

#include "platform/faults.h"
#include "platform/platform.h"
#include "platform/win32/os.h"

namespace zf {
namespace plat {

void* PagesAllocate(std::size_t bytes) {
    if (Seam(FaultCall::kPages) != 0) return nullptr;
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void PagesFree(void* block, std::size_t) {
    VirtualFree(block, 0, MEM_RELEASE);
}

void PagesDiscard(void* begin, std::size_t bytes) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::uintptr_t page = info.dwPageSize;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (from >= to) return;
    void* pages = reinterpret_cast<void*>(from);
    const SIZE_T length = static_cast<SIZE_T>(to - from);
    if (VirtualAlloc(pages, length, MEM_RESET, PAGE_READWRITE) != nullptr) {
        // Fails with ERROR_NOT_LOCKED, as documented, after it has trimmed
        // the pages from the working set.
        VirtualUnlock(pages, length);
    }
}

}  // namespace plat
}  // namespace zf
