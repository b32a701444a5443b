// The debug lines of the daemon threads: one per chunk sent and one per frame
// header received, with the thread, the local time and the process-wide log
// tick total. Each line goes to the platform's debug output and to the
// receiver installed with SetZefframDebugReceiver.
//
// Thread safety: any number of threads may write lines at once. Once
// SetZefframDebugReceiver has returned, the receiver it replaced is neither
// running nor called again.
#ifndef ZEFFRAM_CORE_DEBUG_LINE_H_
#define ZEFFRAM_CORE_DEBUG_LINE_H_

namespace zf {

enum class DebugLineKind { kSend, kReceive };

// Adds the current tick count to the log tick total (one atomic step) and
// writes "send cmd is %0x,TRID = ..." or "Rev cmd is %0x,TRID = ..." with the
// new total. Allocates nothing.
void WriteDebugLine(DebugLineKind kind, unsigned int command);

}  // namespace zf

#endif  // ZEFFRAM_CORE_DEBUG_LINE_H_
