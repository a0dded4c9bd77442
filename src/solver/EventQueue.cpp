/*
 * Keeps raw event pointers in a list sorted by time stamp and then id, inserting each one by a
 * linear scan. Lookups by id return the first match in list order. Remove calls unlink the event
 * and hand the pointer back, while Delete calls unlink it and destroy it. Moving to another queue
 * re-inserts each pointer there by the same ordering and then empties this list.
 */
#include "solver/EventQueue.h"

#include <algorithm>

namespace {

// Strict order: an event equal in time and id to a queued one goes after it, so ties keep
// insertion order.
bool GoesBefore(const Event* event, const Event* queued) {
    if (event->GetTimeStamp() != queued->GetTimeStamp())
        return event->GetTimeStamp() < queued->GetTimeStamp();
    return event->GetEventId() < queued->GetEventId();
}

} // namespace

void EventQueue::AddEvent(Event* event) {
    if (event == nullptr)
        return;
    // Example: with (1.0, 2) and (1.0, 5) queued, adding (1.0, 3) stops at the id 5 entry and goes
    // between them.
    const auto position = std::find_if(m_events.begin(), m_events.end(),
                                       [event](const Event* q) { return GoesBefore(event, q); });
    m_events.insert(position, event);
}

Event* EventQueue::GetEvent(uint32_t id) const {
    const auto position = std::find_if(m_events.begin(), m_events.end(),
                                       [id](const Event* e) { return e->GetEventId() == id; });
    return position == m_events.end() ? nullptr : *position;
}

Event* EventQueue::GetEvent(Position position) const {
    return position == m_events.end() ? nullptr : *position;
}

void EventQueue::DeleteEvent(uint32_t id) {
    // A missing id yields null, and deleting null does nothing.
    delete RemoveEvent(id);
}

void EventQueue::DeleteEvent(Event* event) {
    const auto position = std::find(m_events.begin(), m_events.end(), event);
    // An event the queue does not hold is left alone and not destroyed.
    if (position == m_events.end())
        return;
    m_events.erase(position);
    delete event;
}

Event* EventQueue::RemoveEvent(uint32_t id) {
    const auto position = std::find_if(m_events.begin(), m_events.end(),
                                       [id](const Event* e) { return e->GetEventId() == id; });
    if (position == m_events.end())
        return nullptr;
    Event* event = *position;
    m_events.erase(position);
    return event;
}

void EventQueue::RemoveEvent(Event* event) {
    const auto position = std::find(m_events.begin(), m_events.end(), event);
    // Ownership passes back to the caller only when the event was held.
    if (position != m_events.end())
        m_events.erase(position);
}

void EventQueue::DeleteAllEvents() {
    // Destroys every held event before forgetting the pointers.
    for (Event* event : m_events)
        delete event;
    m_events.clear();
}

void EventQueue::MoveTo(EventQueue* other) {
    if (other == nullptr || other == this)
        return;
    // The same pointers are added to the other queue and then this list is emptied, so each event
    // is held only there.
    CopyTo(other);
    m_events.clear();
}

void EventQueue::CopyTo(EventQueue* other) const {
    // Copying into itself would walk the entries it is adding.
    if (other == nullptr || other == this)
        return;
    // Each pointer itself is added, not a copy, so both queues then hold the same events.
    for (Event* event : m_events)
        other->AddEvent(event);
}
