#pragma once
// A drive read that hangs, as a worn disk's can for seconds: put pass() in a disk double's read
// (ScriptedDisk::onRead) and the read chosen waits there until the test releases it. The wait
// gives up by itself after a while, so a window that cannot run while a read blocks fails its
// test (timedOut()) instead of hanging it.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class ReadGate {
public:
    explicit ReadGate(std::chrono::milliseconds patience = std::chrono::seconds(5)) : m_patience(patience) {}

    // The n-th read that passes from now on (1: the next one) blocks.
    void holdRead(int n) {
        std::lock_guard lock(m_mutex);
        m_passed = 0;
        m_holdAt = n;
    }

    // In the read, on whatever thread reads.
    void pass() {
        std::unique_lock lock(m_mutex);
        if (m_holdAt <= 0 || ++m_passed != m_holdAt) return;
        m_blocked = true;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, m_patience, [this] { return m_released; })) m_timedOut = true;
        m_blocked = false;
        m_holdAt = 0;
        m_released = false;
    }

    // True while the chosen read waits.
    [[nodiscard]] bool blocked() const {
        std::lock_guard lock(m_mutex);
        return m_blocked;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // The read waited its whole patience: nobody released it while it blocked.
    [[nodiscard]] bool timedOut() const {
        std::lock_guard lock(m_mutex);
        return m_timedOut;
    }

private:
    std::chrono::milliseconds m_patience;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holdAt = 0, m_passed = 0;
    bool m_blocked = false, m_released = false, m_timedOut = false;
};

}  // namespace testsupport
