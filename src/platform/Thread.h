#pragma once

#include "platform/LockObject.h"

#include <atomic>

// A thread that runs a Runnable. Suspension counts: every Suspend needs its
// Resume. A Resume counts only against a suspension in effect or pending; one
// that finds neither is dropped, or it would let the next suspension pass.
// A thread suspends itself at once; a suspension or an end requested by
// another thread takes effect when the thread next calls CheckCurrentThread.
class Thread : public LockObject {
public:
    // Thrown by CheckCurrentThread in a thread that has been asked to end.
    struct Cancelled {};

    ~Thread() override;

    virtual void Start() = 0;
    virtual void Suspend() = 0;
    // Counts a suspension that takes effect at the thread's next check, even
    // when the thread requests it of itself: a thread that must announce a
    // pause before it pauses requests it first, so that a Resume answering
    // the announcement is not dropped.
    virtual void RequestSuspend() = 0;
    virtual void Resume() = 0;
    virtual void Join() = 0;
    virtual void Terminate() = 0;
    // True once the Runnable's Run has returned.
    virtual bool IsFinished() const = 0;

    // Holds the calling thread while it is suspended and throws Cancelled if
    // it has been asked to end. Does nothing on threads not started here.
    static void CheckCurrentThread() {
        Thread* current = m_current;
        if (current && current->m_requestPending.load(std::memory_order_acquire))
            current->HandleRequests();
    }

protected:
    // The Thread object of the calling thread, set by the thread's entry function.
    static Thread* GetCurrentThread() { return m_current; }
    static void SetCurrentThread(Thread* thread) { m_current = thread; }

    // Whether a suspension or an end waits to be honoured; lets the check
    // above stay one load when nothing is pending.
    void SetRequestPending(bool pending) {
        m_requestPending.store(pending, std::memory_order_release);
    }

    virtual void HandleRequests() = 0;

private:
    static inline constinit thread_local Thread* m_current = nullptr;
    std::atomic<bool> m_requestPending{false};
};
