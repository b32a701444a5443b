// The traffic log: one process-wide stdio stream to which the daemon threads
// append every chunk they have sent, one chunk per write. Null while no log is
// open.
//
// Thread safety: TrafficLogWrite may be called from any number of threads at
// once; each chunk lands whole (one fwrite under the stream's own lock). Open
// and close run on the host's start-up thread; a write racing with a close
// either lands before the stream is closed or is dropped.
#ifndef ZEFFRAM_CORE_TRAFFIC_LOG_H_
#define ZEFFRAM_CORE_TRAFFIC_LOG_H_

#include <cstddef>

namespace zf {

// Opens path as the traffic log ("wb": created or emptied), closing the log
// open until now first. False when it cannot be opened; then no log is open.
// REQUIRES: one thread at a time calls OpenTrafficLog / CloseTrafficLog.
bool OpenTrafficLog(const char* path);
// Closes the log if one is open, after any write in progress has finished.
void CloseTrafficLog();
bool TrafficLogIsOpen();

// Appends n bytes as one element of size n, then flushes, so the file is
// complete up to the last chunk. Does nothing when no log is open or n is 0.
// A write or flush that fails stops the log: nothing more is written until
// the next OpenTrafficLog, and TrafficLogWriteError says why.
void TrafficLogWrite(const void* bytes, std::size_t n);
// errno of the failure that stopped the open log; 0 while it has not
// stopped, and when no log is open.
int TrafficLogWriteError();

}  // namespace zf

#endif  // ZEFFRAM_CORE_TRAFFIC_LOG_H_
