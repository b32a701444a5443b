/// \file
/// Start-up and shutdown of the library, the debug-line receiver, and the
/// version and error-text calls: the library's free functions.
/// zeffram/zeffram.h includes this header with every other one.
///
/// InitZeffram and UninitZeffram are called once each, from one thread, while
/// no connection is running: before the first connection is opened and after
/// the last one has been closed and destroyed.
#ifndef ZEFFRAM_LIBRARY_H_
#define ZEFFRAM_LIBRARY_H_

#include "zeffram/export.h"

/// Starts the library: the socket library (version 2.0) and, when logPath is
/// not null, the traffic log.
///
/// The traffic log records the raw bytes that the daemon threads sent, chunk
/// by chunk, with the 16 bytes of every credential digest written as zeros.
/// It is opened "wb" (created or emptied; on POSIX with mode 0600). A path
/// given while a log is already open closes that log first and opens the new
/// one; a null path leaves an open log as it is.
///
/// \param logPath the traffic log's path (ANSI code page on Windows, UTF-8
///     elsewhere), or null for no log.
/// On POSIX an existing file is refused, left as it was, when another user
/// owns it or it has more than one hard link, as a symbolic link is. Besides
/// regular files only a named pipe (FIFO) of the caller's own and a
/// character device (a terminal, the null device) are taken; another user's
/// named pipe is refused without being opened. On Windows a named pipe is
/// refused.
///
/// \return true when sockets are started and, if a path was given, the log
///     is open. When only the log failed, sockets stay started until
///     UninitZeffram, and errno says why (EPERM: another owner, or a pipe on
///     Windows; EMLINK: a second hard link; ELOOP: a symbolic link; ENXIO: a
///     named pipe that nobody reads; EINVAL: another kind of file, such as a
///     block device; or what opening reported).
///
/// REQUIRES: no connection is open. Never blocks: opening a named pipe that
/// nobody reads fails at once.
ZEFFRAM_API bool InitZeffram(const char* logPath);

/// Addition: whether the traffic log has stopped. A write to the log that
/// fails (a full disk, for instance) stops it, and sending goes on: the log
/// then holds every chunk sent before the failed write and nothing after it.
///
/// \return 0 while no write has failed, and when no log is open; after a
///     failed write, the C runtime's error number of that failure (ENOSPC
///     for a full disk), until UninitZeffram closes the log or InitZeffram
///     opens another one.
///
/// Thread-safe.
ZEFFRAM_API int GetZefframTrafficLogError();

/// Ends the socket library start-up made by InitZeffram and closes the
/// traffic log if one is open. Does not close connections.
///
/// REQUIRES: every connection has been closed and destroyed.
ZEFFRAM_API void UninitZeffram();

/// Receiver of the library's debug lines: the line as UTF-16 (NUL-terminated,
/// ending in '\n') and the context given to SetZefframDebugReceiver.
typedef void (*ZefframDebugReceiver)(const zwchar* line, void* context);

/// Portability addition: sets the receiver of every debug line the library
/// writes (one per chunk sent, one per frame header received). It is called
/// on the thread that writes the line, usually a daemon thread, and must
/// return promptly and not call back into the library.
///
/// On Windows the lines also go to OutputDebugStringW; on other platforms
/// this receiver is the only way to see them.
///
/// \param receiver the receiver, or null to remove it.
/// \param context handed to every call of the receiver.
ZEFFRAM_API void SetZefframDebugReceiver(ZefframDebugReceiver receiver, void* context);

/// Addition: the version of the loaded library, which may differ from the
/// ZEFFRAM_VERSION_* macros the caller was compiled with.
///
/// \param major receives the major version; may be null.
/// \param minor receives the minor version; may be null.
/// \param patch receives the patch version; may be null.
/// \return the version as text ("0.2.0"), a static string.
///
/// Thread-safe; needs no InitZeffram.
ZEFFRAM_API const char* GetZefframVersion(int* major, int* minor, int* patch);

/// Addition: the error number that CNetConnection::GetProxyError reports after
/// a Connect that failed in the SOCKS handshake: the proxy refused the target
/// or the credentials, answered what is not SOCKS, or closed the connection
/// (a handshake cut short by the connect time-out reports 10060 instead).
/// GetLastError is not changed by a failed handshake. It lies beyond the
/// Winsock numbers; GetZefframErrorText names it.
const int kZefframErrorProxyHandshake = 20001;

/// Addition: the Winsock error number that CNetConnection::GetLastError
/// reports, with its name, as one text: "10061 connection refused"; a number
/// it does not know reads "N unknown error".
///
/// \param error a Winsock error number (the same numbers on every platform).
/// \return a static text, or for an unknown number one held per thread until
///     this thread's next call.
///
/// Thread-safe; needs no InitZeffram.
ZEFFRAM_API const char* GetZefframErrorText(int error);

/// Addition: why a connection ended, as one sentence, the words zeffram-cli
/// prints: "the server closed the connection", "the connection failed: socket
/// error 10054 connection reset by peer", "the server sent a malformed frame
/// (...); the connection was closed", or "the connection was reset".
///
/// \param reason a CNetConnection::ResetReason (what GetResetReason gives).
/// \param error the socket error number, used with kResetSocketError (what
///     GetLastError gives in OnReset).
/// \return a static text, or one held per thread until this thread's next
///     call.
///
/// Thread-safe; needs no InitZeffram.
ZEFFRAM_API const char* GetZefframResetText(int reason, int error);

#endif  // ZEFFRAM_LIBRARY_H_
