// The Windows headers in the order Winsock 2 needs (winsock2.h before
// windows.h), without the rarely used parts and the min/max macros. Only the
// files of platform/win32/ and the tests' own Windows support include it.
#ifndef ZEFFRAM_PLATFORM_WIN32_OS_H_
#define ZEFFRAM_PLATFORM_WIN32_OS_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#endif  // ZEFFRAM_PLATFORM_WIN32_OS_H_
