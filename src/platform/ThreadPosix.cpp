#include "platform/ThreadPosix.h"

#include "platform/AutoLock.h"

#include <system_error>

ThreadPosix::ThreadPosix(Runnable* runnable) : m_runnable(runnable) {}

ThreadPosix::~ThreadPosix() {
    Terminate();
}

void ThreadPosix::Start() {
    AutoLock lock(this);
    if (m_started)
        return;
    try {
        m_thread = std::thread(ThreadFunction, this);
        m_started = true;
    } catch (const std::system_error&) {
        // No thread could be created; the object stays not started.
    }
}

void ThreadPosix::Suspend() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_suspendCount;
    UpdateRequestPending();
    if (IsCallingThread())
        WaitWhileSuspended(lock);
}

void ThreadPosix::RequestSuspend() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_suspendCount;
    UpdateRequestPending();
}

void ThreadPosix::Resume() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_suspendCount == 0)
        return;
    --m_suspendCount;
    UpdateRequestPending();
    m_wake.notify_all();
}

// The object's own lock is not held while waiting: the running thread may
// still need it (a Start or Terminate of its own).
void ThreadPosix::Join() {
    if (IsCallingThread())
        return;
    std::lock_guard<std::mutex> joinLock(m_joinMutex);
    {
        AutoLock lock(this);
        if (!m_thread.joinable())
            return;
    }
    m_thread.join();
}

void ThreadPosix::Terminate() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelRequested = true;
        m_suspendCount = 0;
        UpdateRequestPending();
        m_wake.notify_all();
    }
    Join();
}

bool ThreadPosix::IsFinished() const {
    return m_finished.load(std::memory_order_acquire);
}

void ThreadPosix::ThreadFunction(ThreadPosix* thread) {
    SetCurrentThread(thread);
    // Nothing may leave a thread's entry function: an escaping exception
    // would end the whole process.
    try {
        if (thread->m_runnable)
            thread->m_runnable->Run();
    } catch (...) {
    }
    SetCurrentThread(nullptr);
    thread->m_finished.store(true, std::memory_order_release);
}

void ThreadPosix::HandleRequests() {
    std::unique_lock<std::mutex> lock(m_mutex);
    WaitWhileSuspended(lock);
    if (m_cancelRequested)
        throw Cancelled();
}

void ThreadPosix::WaitWhileSuspended(std::unique_lock<std::mutex>& lock) {
    m_wake.wait(lock, [this] { return m_suspendCount == 0 || m_cancelRequested; });
}

void ThreadPosix::UpdateRequestPending() {
    SetRequestPending(m_suspendCount > 0 || m_cancelRequested);
}
