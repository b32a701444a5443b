// The C interface's statistics: the C++ struct's fields as an array of
// numbers by ZF_STAT_* index, so that no structure crosses the interface.
#include "capi/guard.h"
#include "capi/handles.h"

using zf::capi::Guard;

extern "C" {

size_t zf_statistics(zf_connection* connection, uint64_t* values, size_t count) {
    if (values == nullptr) return 0;
    return Guard(connection, static_cast<size_t>(0), [&](zf_connection& c) -> size_t {
        CNetConnectionStatistics s;
        // The struct carries its own size, which is filled in before GetStatistics receives it.
        s.size = sizeof s;
        if (!c.connection.GetStatistics(&s)) return 0;
        // Filled completely first, so that a caller with a shorter array simply gets the leading
        // entries.
        uint64_t all[ZF_STAT_COUNT];
        all[ZF_STAT_BYTES_SENT] = s.bytesSent;
        all[ZF_STAT_FRAMES_SENT] = s.framesSent;
        all[ZF_STAT_BYTES_RECEIVED] = s.bytesReceived;
        all[ZF_STAT_FRAMES_RECEIVED] = s.framesReceived;
        all[ZF_STAT_FRAMES_REFUSED] = s.framesRefused;
        all[ZF_STAT_QUEUED_BYTES] = s.queuedBytes;
        all[ZF_STAT_MOST_QUEUED_BYTES] = s.mostQueuedBytes;
        all[ZF_STAT_CONNECTS] = s.connects;
        all[ZF_STAT_RESETS] = s.resets;
        all[ZF_STAT_LAST_RESET_REASON] = static_cast<uint64_t>(s.lastResetReason);
        // A negative time means there is no value to give; cast directly, it would turn into a
        // huge unsigned number.
        all[ZF_STAT_MS_SINCE_LAST_FRAME] =
            s.msSinceLastFrame < 0 ? ZF_STAT_NONE : static_cast<uint64_t>(s.msSinceLastFrame);
        // A count of 3 copies indexes 0 to 2 and returns 3. A count above ZF_STAT_COUNT is cut to
        // it, and the caller's further elements stay untouched.
        const size_t n = count < ZF_STAT_COUNT ? count : ZF_STAT_COUNT;
        for (size_t i = 0; i < n; ++i) values[i] = all[i];
        return n;
    });
}

}  // extern "C"
