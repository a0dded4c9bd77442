#pragma once

#include "tarnsim/TarnSimAPI.h"

#include <deque>
#include <mutex>

// An instance's execution state and the transitions not yet delivered to its
// listeners. States change on several threads at once (the worker pausing, a
// host continuing); every listener must still see the transitions in the
// order they happened, and no lock may be held while calling out. A
// transition is queued in order as the state changes; whichever thread
// finds nobody delivering drains the queue, including what other threads and
// its own callbacks queue meanwhile.
class ExecutionStateQueue {
public:
    struct Transition {
        TarnExecutionState from;
        TarnExecutionState to;
    };

    void Record(TarnExecutionState state) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(Transition{m_state, state});
        m_state = state;
    }

    // Returns at once when another thread, or a caller further up this
    // thread's stack, is delivering: that one delivers what was recorded.
    template <typename Fn> void Deliver(Fn deliver) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_delivering)
            return;
        m_delivering = true;
        try {
            while (!m_pending.empty()) {
                const Transition next = m_pending.front();
                m_pending.pop_front();
                lock.unlock();
                deliver(next);
                lock.lock();
            }
        } catch (...) {
            if (!lock.owns_lock())
                lock.lock();
            m_delivering = false;
            throw;
        }
        m_delivering = false;
    }

private:
    std::mutex m_mutex;
    TarnExecutionState m_state = ExecIdle;
    std::deque<Transition> m_pending;
    bool m_delivering = false;
};
