// Export macro, wide-text type and thread-procedure convention shared by every
// public header. Includes no OS header.
#ifndef ZEFFRAM_EXPORT_H_
#define ZEFFRAM_EXPORT_H_

#include <string>

#if defined(ZEFFRAM_STATIC)
#define ZEFFRAM_API
#elif defined(_WIN32)
#if defined(ZEFFRAM_BUILDING)
#define ZEFFRAM_API __declspec(dllexport)
#else
#define ZEFFRAM_API __declspec(dllimport)
#endif
#else
#define ZEFFRAM_API __attribute__((visibility("default")))
#endif

// Calling convention of the thread procedures (DaemonProc, HeartBeatProc),
// which are handed to the platform's thread creation as they are.
#if defined(_WIN32) && !defined(_WIN64)
#define ZEFFRAM_THREADPROC __stdcall
#else
#define ZEFFRAM_THREADPROC
#endif

// One UTF-16 code unit of the exported interface. Windows' wchar_t is 16 bits;
// elsewhere wchar_t is 32 bits, so char16_t carries the same code units.
// Every "wchar_t" of the wire contract is this type.
#if defined(_WIN32)
typedef wchar_t zwchar;
#define ZEFFRAM_TEXT(literal) L##literal
#else
typedef char16_t zwchar;
#define ZEFFRAM_TEXT(literal) u##literal
#endif
typedef std::basic_string<zwchar> zwstring;

static_assert(sizeof(zwchar) == 2, "zwchar must be one UTF-16 code unit");

#endif  // ZEFFRAM_EXPORT_H_
