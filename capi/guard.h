// The C functions' common frame: a NULL handle gives the fallback result,
// and no C++ exception (memory running out) leaves the interface.
#ifndef ZEFFRAM_CAPI_GUARD_H_
#define ZEFFRAM_CAPI_GUARD_H_

namespace zf {
namespace capi {

// Returns call(), or fallback when handle is null or call() throws.
template <typename Result, typename Handle, typename Call>
Result Guard(Handle* handle, Result fallback, Call call) noexcept {
    if (handle == nullptr) return fallback;
    try {
        return call(*handle);
    } catch (...) {
        return fallback;
    }
}

// The same for calls without a result.
template <typename Handle, typename Call>
void GuardVoid(Handle* handle, Call call) noexcept {
    if (handle == nullptr) return;
    try {
        call(*handle);
    } catch (...) {
    }
}

// Request results as the C interface gives them: 1 or 0.
inline int Flag(bool value) {
    return value ? 1 : 0;
}

}  // namespace capi
}  // namespace zf

#endif  // ZEFFRAM_CAPI_GUARD_H_
