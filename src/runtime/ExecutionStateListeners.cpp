/*
 * Implements the transition log and the per-registration cursors. Record appends a
 * sequence-numbered transition. Deliver repeatedly takes the registration owed the oldest
 * transition, advances its cursor and calls it with the lock released. Trim drops log entries that
 * every live registration has passed. A registration added later starts at the log's end, so it
 * sees only later transitions.
 */
#include "runtime/ExecutionStateListeners.h"

#include <algorithm>

void ExecutionStateListeners::Add(uint32_t userData, TarnExecutionStateCallback function) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The cursor starts at End(), so no earlier transition is owed.
    m_registrations.push_back(Registration{function, userData, End(), {}, 0, false});
}

void ExecutionStateListeners::Remove(uint32_t userData) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find_if(
        m_registrations.begin(), m_registrations.end(),
        [userData](const Registration& r) { return !r.removed && r.userData == userData; });
    if (found == m_registrations.end())
        return;
    // A registration being called stays linked until its calls return.
    if (found->depth > 0)
        found->removed = true;
    else
        m_registrations.erase(found);
    // Trim runs here because a removed registration no longer holds the oldest log entries back.
    Trim();
}

void ExecutionStateListeners::Record(TarnExecutionState state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(Transition{m_state, state});
    m_state = state;
    Trim();
}

void ExecutionStateListeners::Deliver(uint32_t index) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (Iterator r = NextOwed(); r != m_registrations.end(); r = NextOwed()) {
        // Sequence numbers are absolute and m_log[0] holds number m_logStart; e.g. with logStart 5
        // and next 7 this reads m_log[2].
        const Transition transition = m_log[r->next - m_logStart];
        // Cursor, depth and caller are set before unlocking. Another thread's NextOwed then skips
        // this registration, and no transition is delivered twice.
        ++r->next;
        ++r->depth;
        r->caller = std::this_thread::get_id();
        const TarnExecutionStateCallback function = r->function;
        const uint32_t userData = r->userData;
        lock.unlock();
        try {
            function(index, userData, transition.from, transition.to);
        } catch (...) {
            // On a throw the depth is still unwound, so the registration does not stay busy for
            // good.
            lock.lock();
            EndCall(r);
            throw;
        }
        lock.lock();
        EndCall(r);
    }
}

// The oldest transition owed first, and among the registrations owed it,
// the first in list order; one busy on another thread is that thread's.
ExecutionStateListeners::Iterator ExecutionStateListeners::NextOwed() {
    const std::thread::id self = std::this_thread::get_id();
    Iterator best = m_registrations.end();
    for (Iterator r = m_registrations.begin(); r != m_registrations.end(); ++r) {
        if (r->removed || r->next == End() || (r->depth > 0 && r->caller != self))
            continue;
        if (best == m_registrations.end() || r->next < best->next)
            best = r;
    }
    return best;
}

void ExecutionStateListeners::EndCall(Iterator registration) {
    if (--registration->depth == 0 && registration->removed)
        m_registrations.erase(registration);
    Trim();
}

// Transitions every registration has had are dropped.
void ExecutionStateListeners::Trim() {
    // With no live registration the bound stays End(), and the whole log is dropped.
    uint64_t oldestOwed = End();
    for (const Registration& r : m_registrations) {
        if (!r.removed)
            oldestOwed = std::min(oldestOwed, r.next);
    }
    while (m_logStart < oldestOwed) {
        m_log.pop_front();
        ++m_logStart;
    }
}
