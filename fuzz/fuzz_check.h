// FUZZ_CHECK: an invariant of a fuzz target. A violation prints where and
// what, then aborts, which libFuzzer reports as a crash with the input that
// caused it. Thread-safe.
#ifndef ZEFFRAM_FUZZ_FUZZ_CHECK_H_
#define ZEFFRAM_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

#endif  // ZEFFRAM_FUZZ_FUZZ_CHECK_H_
