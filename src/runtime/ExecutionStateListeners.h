#pragma once

#include "tarnsim/TarnSimAPI.h"

#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

// An instance's execution state and the host's callbacks for its changes.
// States change on several threads at once (the worker pausing, a host
// continuing), yet each callback must receive the transitions in the order
// they happened, with no lock held while it is called. Every transition is
// logged as it is made, and each registration keeps its own place in the
// log. No registration is entered by two threads at once: a thread that
// finds one busy on another thread leaves it, and that thread catches it up
// when its call returns. A change made inside a callback is delivered at
// once, nested in it, but to each registration only after the earlier ones.
class ExecutionStateListeners {
public:
    void Add(uint32_t userData, TarnExecutionStateCallback function);
    // Removes the first live registration with this user value.
    void Remove(uint32_t userData);
    void Record(TarnExecutionState state);
    // Calls each registration with the transitions it is owed that this
    // thread may deliver, oldest first, and for one transition in list order.
    void Deliver(uint32_t index);

private:
    struct Registration {
        TarnExecutionStateCallback function;
        uint32_t userData;
        // The sequence number of the next transition it is owed.
        uint64_t next;
        // The thread inside its calls, while depth > 0.
        std::thread::id caller;
        int depth = 0;
        bool removed = false;
    };
    struct Transition {
        TarnExecutionState from;
        TarnExecutionState to;
    };
    using Iterator = std::list<Registration>::iterator;

    // These are called with the lock held.
    Iterator NextOwed();
    void EndCall(Iterator registration);
    void Trim();
    uint64_t End() const { return m_logStart + m_log.size(); }

    std::mutex m_mutex;
    TarnExecutionState m_state = ExecIdle;
    std::deque<Transition> m_log;
    uint64_t m_logStart = 0;
    std::list<Registration> m_registrations;
};
