#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

// While it lives, Ctrl-C (SIGINT) calls onInterrupt instead of ending the
// process. The signal handler only writes a byte to a pipe; a thread of the
// watcher's own makes the call, so that the host calls it makes (TarnStop)
// happen on an ordinary thread, as the library allows during a run.
class InterruptWatcher {
public:
    explicit InterruptWatcher(std::function<void()> onInterrupt);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    bool Interrupted() const { return m_interrupted.load(); }

private:
    static void OnSignal(int signal);
    void Watch();

    std::function<void()> m_onInterrupt;
    int m_pipe[2] = {-1, -1};
    struct sigaction m_previous = {};
    std::atomic<bool> m_interrupted{false};
    std::thread m_thread;
};
