#pragma once

#include "platform/Runnable.h"
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Runs the Runnable on a std::thread. Ending a thread is cooperative: it is
// asked to end and its owner waits for it; it is never killed.
class ThreadPosix : public Thread {
public:
    explicit ThreadPosix(Runnable* runnable);
    ~ThreadPosix() override;

    void Start() override;
    void Suspend() override;
    void RequestSuspend() override;
    void Resume() override;
    void Join() override;
    void Terminate() override;
    bool IsFinished() const override;

private:
    static void ThreadFunction(ThreadPosix* thread);

    void HandleRequests() override;
    void WaitWhileSuspended(std::unique_lock<std::mutex>& lock);
    void UpdateRequestPending();
    bool IsCallingThread() const { return GetCurrentThread() == this; }

    Runnable* m_runnable;
    std::thread m_thread;
    bool m_started = false;
    std::mutex m_joinMutex;
    std::atomic<bool> m_finished{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int32_t m_suspendCount = 0;
    bool m_cancelRequested = false;
};
