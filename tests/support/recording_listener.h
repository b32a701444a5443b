// Listeners for connection tests: record every callback, with optional hooks
// that run inside the callback on the daemon thread.
#ifndef ZEFFRAM_TESTS_SUPPORT_RECORDING_LISTENER_H_
#define ZEFFRAM_TESTS_SUPPORT_RECORDING_LISTENER_H_

#include <functional>
#include <mutex>
#include <vector>

#include "support/wait.h"
#include "zeffram/net_connection.h"

// An owned copy of what one OnCommand call delivered; the payload bytes are copied, so a recorded
// frame does not depend on the caller's buffer.
struct ReceivedFrame {
    unsigned short version;
    unsigned short command;
    std::vector<unsigned char> payload;
};

class RecordingListener : public IClientListener {
  public:
    // Both hooks are read without m_lock, so set them before callbacks can arrive. An empty
    // onCommand makes OnCommand return true.
    std::function<bool(CNetConnection*, const ReceivedFrame&)> onCommand;
    std::function<void(CNetConnection*)> onReset;

    // The frame is stored before the hook runs, so a waiter can wake while the hook is still busy.
    // The lock is released first because m_lock is not recursive: a hook that calls Frames() or
    // FrameCount() would otherwise deadlock.
    bool OnCommand(CNetConnection* c, unsigned short version, unsigned short command,
                   unsigned int length, unsigned char* payload) override {
        ReceivedFrame f{version, command, std::vector<unsigned char>(payload, payload + length)};
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_frames.push_back(f);
        }
        return onCommand ? onCommand(c, f) : true;
    }
    void OnReset(CNetConnection* c) override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_resets;
        }
        if (onReset) onReset(c);
    }

    std::vector<ReceivedFrame> Frames() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }
    std::size_t FrameCount() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames.size();
    }
    int Resets() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_resets;
    }
    // Counts from construction, not from the call: after one frame, waiting for the next one takes
    // n = 2.
    bool WaitForFrames(std::size_t n) {
        return zf::test::WaitUntil([&] { return FrameCount() >= n; });
    }
    bool WaitForResets(int n) {
        return zf::test::WaitUntil([&] { return Resets() >= n; });
    }

  private:
    std::mutex m_lock;
    std::vector<ReceivedFrame> m_frames;
    int m_resets = 0;
};

#endif  // ZEFFRAM_TESTS_SUPPORT_RECORDING_LISTENER_H_
