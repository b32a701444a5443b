// Frame submission: wrapping a payload into a V100 or V110 frame and
// appending it whole to the send queue.
#include <cstring>

#include "connection/connection_state.h"
#include "platform/platform.h"
#include "protocol/frames.h"

namespace frames = zf::frames;

namespace {

// Payloads up to this size are copied into one block with their header.
const unsigned int kSmallPayload = 256;

}  // namespace

bool CNetConnection::SendCommand(unsigned short command, unsigned int length,
                                 unsigned char* payload) {
    return command < 0x0100 ? SendCommand_V100(command, length, payload)
                            : SendCommand_V110(command, length, payload);
}

bool CNetConnection::SendCommand_V100(unsigned short command, unsigned int length,
                                      unsigned char* payload) {
    if (payload == nullptr && length != 0) return false;
    if (length > 0xFFFFFFFFu - frames::kV100HeaderSize) return false;

    // A small frame is put together on the stack and goes in with one
    // WriteRaw: copying its payload once more costs less than taking the
    // queue lock more than once.
    if (length <= kSmallPayload) {
        unsigned char frame[frames::kV100HeaderSize + kSmallPayload];
        if (length != 0) std::memcpy(frame + frames::kV100HeaderSize, payload, length);
        return m_shared->AppendV100(command, frame, length);
    }

    // A larger one goes in as header and payload under one hold of the
    // (recursive) queue lock, after one room check: whole or not at all, and
    // the payload copied once, straight into the queue.
    unsigned char header[frames::kV100HeaderSize];
    frames::PutV100Header(header, frames::kClientMarkerV100, command, length);
    CRingBuffer& queue = m_shared->sendQueue;
    bool fits;
    {
        zf::QueueHold hold(queue);
        fits = queue.BytesCanWrite() >= length + frames::kV100HeaderSize;
        if (fits) {
            queue.WriteRaw(header, sizeof header);
            queue.WriteRaw(payload, length);
        }
    }
    if (fits) m_shared->Appended();
    return fits;
}

bool CNetConnection::SendCommand_V110(unsigned short command, unsigned int length,
                                      unsigned char* payload) {
    if (payload == nullptr && length != 0) return false;
    if (length > frames::kV110MaxPayload) return false;
    unsigned char frame[frames::kV110MaxFrame];
    if (length != 0) std::memcpy(frame + frames::kV110HeaderSize, payload, length);
    return m_shared->AppendV110(command, frame, length);
}

bool CNetConnection::Shared::AppendV100(std::uint16_t command, unsigned char* frame,
                                        std::uint32_t length) {
    frames::PutV100Header(frame, frames::kClientMarkerV100, command, length);
    if (!sendQueue.WriteRaw(frame, static_cast<unsigned int>(frames::kV100HeaderSize + length))) {
        return false;
    }
    Appended();
    return true;
}

bool CNetConnection::Shared::AppendV110(std::uint16_t command, unsigned char* frame,
                                        std::uint32_t length) {
    if (length > frames::kV110MaxPayload) return false;
    const std::uint32_t s = sequence.fetch_add(1) + 1;
    frames::SealV110(frame, frames::kClientMarkerV110, command, s, length);
    if (!sendQueue.WriteRaw(frame, static_cast<unsigned int>(frames::kV110HeaderSize + length +
                                                             frames::kTrailerSize))) {
        return false;
    }
    Appended();
    return true;
}

// The daemon publishes daemonIdle before its last look at the queue, and an
// appender publishes its frame (the write position) before it looks at
// daemonIdle; with a full fence on each side, at least one of them sees the
// other's store, so a frame is never left waiting for a daemon that sleeps.
// Of several appenders only the one that takes the flag sets the signal.
void CNetConnection::Shared::Appended() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (daemonIdle.load(std::memory_order_relaxed) && daemonIdle.exchange(false)) {
        zf::plat::SignalSet(wake);
    }
}

void CNetConnection::ResetCounter() {
    m_shared->sequence.store(0);
}

const unsigned int CNetConnection::crc_ta[256] = {ZF_CRC_TABLE_ENTRIES};

unsigned int CNetConnection::GetCRC(const unsigned char* data, unsigned int length) {
    return frames::Crc(data, length);
}

bool CNetConnection::SendNetPackage(CNetPackage& package) {
    unsigned char* payload = static_cast<unsigned char*>(package.GetData());
    return package.GetVer() == frames::kVersionV100
               ? SendCommand_V100(package.GetCmd(), package.GetDataSize(), payload)
               : SendCommand_V110(package.GetCmd(), package.GetDataSize(), payload);
}
