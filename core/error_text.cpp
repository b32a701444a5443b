// GetZefframErrorText: the Winsock numbers that GetLastError and the tools
// report, and the library's own (kZefframErrorProxyHandshake), with the name
// a person can read.
#include <cstdio>

#include "platform/platform.h"
#include "zeffram/library.h"

namespace {

// Turns reset reasons and socket error numbers into English text for display. GetZefframResetText
// words the reason and, for a failed connection, builds in what GetZefframErrorText finds for the
// error; that one searches kNames and falls back to a text made from the number. Fixed texts are
// literals, while composed ones live in per-thread buffers, so the caller frees nothing.
struct Named {
    int code;
    const char* text;
};

// Each text spells out its own number, as the search returns it unchanged; a new entry must do the
// same to match the form of the fallback.
const Named kNames[] = {
    {zf::plat::kWsaOk, "0 no error"},
    {zf::plat::kWsaInterrupted, "10004 interrupted call"},
    {zf::plat::kWsaBadHandle, "10009 bad socket handle"},
    {zf::plat::kWsaAccess, "10013 permission denied"},
    {zf::plat::kWsaFault, "10014 bad address"},
    {zf::plat::kWsaInvalid, "10022 invalid argument"},
    {zf::plat::kWsaTooManyFiles, "10024 too many open sockets"},
    {zf::plat::kWsaWouldBlock, "10035 operation would block"},
    {zf::plat::kWsaInProgress, "10036 operation in progress"},
    {zf::plat::kWsaAlready, "10037 operation already in progress"},
    {zf::plat::kWsaNotSocket, "10038 not a socket"},
    {zf::plat::kWsaMessageSize, "10040 message too long"},
    {zf::plat::kWsaAfNoSupport, "10047 address family not supported"},
    {zf::plat::kWsaAddrInUse, "10048 address already in use"},
    {zf::plat::kWsaAddrNotAvail, "10049 address not available"},
    {zf::plat::kWsaNetDown, "10050 network is down"},
    {zf::plat::kWsaNetUnreach, "10051 network unreachable"},
    {zf::plat::kWsaConnAborted, "10053 connection aborted"},
    {zf::plat::kWsaConnReset, "10054 connection reset by peer"},
    {zf::plat::kWsaNoBufs, "10055 no buffer space"},
    {zf::plat::kWsaIsConn, "10056 already connected"},
    {zf::plat::kWsaNotConn, "10057 not connected"},
    {zf::plat::kWsaShutdown, "10058 connection shut down"},
    {zf::plat::kWsaTimedOut, "10060 connection timed out"},
    {zf::plat::kWsaConnRefused, "10061 connection refused"},
    {zf::plat::kWsaHostUnreach, "10065 host unreachable"},
    {zf::plat::kWsaNotInitialised, "10093 socket library not started"},
    {11001, "11001 host not found"},
    {kZefframErrorProxyHandshake, "20001 proxy handshake failed"},
};

}  // namespace

// The values of CNetConnection::ResetReason (core knows no connection).
const char* GetZefframResetText(int reason, int error) {
    // Only reason 2 looks at error; for the others it has no effect.
    switch (reason) {
        case 1:
            return "the server closed the connection";
        case 2: {
            // One buffer per thread: the text holds until the same thread asks for another failure
            // text, so a caller that keeps it longer must copy it. The prefix takes 36 characters
            // and the longest name in the table 35, well within 96.
            thread_local char failed[96];
            std::snprintf(failed, sizeof failed, "the connection failed: socket error %s",
                          GetZefframErrorText(error));
            return failed;
        }
        case 3:
            return "the server sent a malformed frame (bytes that begin no frame, or a length over "
                   "the limit); the connection was closed";
        default:
            return "the connection was reset";
    }
}

const char* GetZefframErrorText(int error) {
    // A linear search: 11001 gives "11001 host not found", while a number not listed, such as
    // 12345, gives "12345 unknown error".
    for (const Named& n : kNames) {
        if (n.code == error) return n.text;
    }
    // Overwritten by the thread's next unlisted number. The longest text, for -2147483648, takes
    // 25 characters and the terminator.
    thread_local char unknown[32];
    std::snprintf(unknown, sizeof unknown, "%d unknown error", error);
    return unknown;
}
