// The debug lines of the daemon threads: one per chunk sent and one per frame
// header received, with the thread, the local time and the process-wide log
// tick total. Each line goes to the platform's debug output and to the
// receiver installed with SetZefframDebugReceiver. A line that nobody would
// receive is not formatted at all: only its tick is added to the total.
//
// Thread safety: any number of threads may write lines at once. Once
// SetZefframDebugReceiver has returned, the receiver it replaced is neither
// running nor called again.
#ifndef ZEFFRAM_CORE_DEBUG_LINE_H_
#define ZEFFRAM_CORE_DEBUG_LINE_H_

#include <cstdint>

namespace zf {

enum class DebugLineKind { kSend, kReceive };

// Adds tick (the caller's reading of the tick count, plat::TickCount) to the
// log tick total (one atomic step) and, when DebugLineWanted(tick), writes
// "send cmd is %0x,TRID = ..." or "Rev cmd is %0x,TRID = ..." with the new
// total: to the receiver if one is set, to the platform's debug output if it
// is listened to. Allocates nothing.
void WriteDebugLine(DebugLineKind kind, unsigned int command, std::uint32_t tick);

// Whether a line written at tick would reach anyone: a receiver is set, or
// the platform's debug output is listened to (plat::DebugOutputListened).
// The platform's answer is asked again only once kListenRecheckMs of tick
// have passed since it was last asked, so a debugger or a monitor that
// starts is served within that time.
bool DebugLineWanted(std::uint32_t tick);
const std::uint32_t kListenRecheckMs = 500;

// Adds count lines' ticks to the total at once, for lines written with tick
// that DebugLineWanted(tick) said nobody would receive: the same total as
// count calls of WriteDebugLine with that tick, in one atomic step.
void SkipDebugLines(std::uint32_t tick, std::uint32_t count);

}  // namespace zf

#endif  // ZEFFRAM_CORE_DEBUG_LINE_H_
