/// \file
/// Export macro, wide-text type and thread-procedure convention shared by
/// every public header. Includes no OS header.
#ifndef ZEFFRAM_EXPORT_H_
#define ZEFFRAM_EXPORT_H_

#include <string>

/// \def ZEFFRAM_API
/// Marks what the library exports. A program that links the static library
/// defines ZEFFRAM_STATIC (the CMake package and pkg-config do so) and the
/// macro is then empty; on Windows it is dllimport for users of zeffram.dll.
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

/// \def ZEFFRAM_LOCAL
/// Marks a private member, or a private nested type, of an exported class
/// that the shared library keeps to itself on ELF platforms, so that no
/// program can bind to it and it may change between releases. Empty on
/// Windows, where a dllexport class exports all its members, and for
/// compilers without the visibility attribute.
#if defined(__GNUC__) && !defined(_WIN32) && !defined(ZEFFRAM_STATIC)
#define ZEFFRAM_LOCAL __attribute__((visibility("hidden")))
#else
#define ZEFFRAM_LOCAL
#endif

/// \def ZEFFRAM_THREADPROC
/// Calling convention of the thread procedures (CNetConnection::DaemonProc,
/// CNetConnection::HeartBeatProc), which are handed to the platform's thread
/// creation as they are: __stdcall on 32-bit Windows, empty elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define ZEFFRAM_THREADPROC __stdcall
#else
#define ZEFFRAM_THREADPROC
#endif

/// \typedef zwchar
/// One UTF-16 code unit of the exported interface. Windows' wchar_t is 16
/// bits; elsewhere wchar_t is 32 bits, so char16_t carries the same code
/// units. Every wide text of the interface is a NUL-terminated string of
/// these.
///
/// \def ZEFFRAM_TEXT
/// Addition: a wide string literal of the zwchar type, `L"..."` on Windows
/// and `u"..."` elsewhere, so that one source compiles on both:
/// `lobby.Login(ZEFFRAM_TEXT("alice"), ...)`.
#if defined(_WIN32)
typedef wchar_t zwchar;
#define ZEFFRAM_TEXT(literal) L##literal
#else
typedef char16_t zwchar;
#define ZEFFRAM_TEXT(literal) u##literal
#endif
/// A string of zwchar code units, as CNetPackage::ReadString fills it.
typedef std::basic_string<zwchar> zwstring;

static_assert(sizeof(zwchar) == 2, "zwchar must be one UTF-16 code unit");

#endif  // ZEFFRAM_EXPORT_H_
