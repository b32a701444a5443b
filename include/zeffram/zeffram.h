// The whole public interface (this header includes the others), start-up and
// shutdown of the library, and the debug-line receiver.
//
// InitZeffram / UninitZeffram are called once each, from one thread, while no
// connection is running: before the first connection is opened and after the
// last one has been closed and destroyed.
#ifndef ZEFFRAM_ZEFFRAM_H_
#define ZEFFRAM_ZEFFRAM_H_

#include "zeffram/client_listener.h"
#include "zeffram/export.h"
#include "zeffram/net_connection.h"
#include "zeffram/net_package.h"
#include "zeffram/ring_buffer.h"
#include "zeffram/socks_proxy.h"
#include "zeffram/version.h"

// Starts the socket library (version 2.0) and, when logPath is not null, opens
// the traffic log there ("wb": created or emptied; on POSIX with mode 0600).
// The traffic log records the raw bytes that the daemon threads sent, chunk by
// chunk, with the 16 bytes of every credential digest written as zeros.
// Returns true when sockets are started and, if a path was given, the log is
// open. A path given while a log is already open closes that log first and
// opens the new one.
ZEFFRAM_API bool InitZeffram(const char* logPath);

// Ends the socket library start-up made by InitZeffram and closes the traffic
// log if one is open. Does not close connections.
ZEFFRAM_API void UninitZeffram();

// Portability addition: receives every debug line the library writes (one per
// chunk sent, one per frame header received), on the thread that writes it,
// with the line's text as UTF-16 (NUL-terminated, ending in '\n').
// On Windows the lines also go to OutputDebugStringW; on other platforms this
// receiver is the only way to see them. Pass null to remove the receiver.
// The receiver must return promptly and must not call back into the library.
typedef void (*ZefframDebugReceiver)(const zwchar* line, void* context);
ZEFFRAM_API void SetZefframDebugReceiver(ZefframDebugReceiver receiver, void* context);

// Addition: the version of the loaded library, which may differ from the
// ZEFFRAM_VERSION_* macros the caller was compiled with. Any pointer may be
// null. Returns the version as text ("0.2.0"), a static string. Thread-safe;
// needs no InitZeffram.
ZEFFRAM_API const char* GetZefframVersion(int* major, int* minor, int* patch);

// Addition: the Winsock error number that GetLastError reports, with its
// name, as one text: "10061 connection refused"; a number it does not know
// reads "N unknown error". The text is static, or for an unknown number held
// per thread until this thread's next call. Thread-safe.
ZEFFRAM_API const char* GetZefframErrorText(int error);

#endif  // ZEFFRAM_ZEFFRAM_H_
