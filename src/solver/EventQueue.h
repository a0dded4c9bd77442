#pragma once

#include "solver/Event.h"

#include <cstdint>
#include <list>

// Events in ascending time stamp, then ascending id, then insertion order.
// The Delete operations destroy the events they unlink; Remove operations and
// the destructor only unlink, so whoever added the events stays their owner.
class EventQueue {
public:
    using Position = std::list<Event*>::iterator;

    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    virtual ~EventQueue() = default;

    void AddEvent(Event* event);
    Event* GetEvent(uint32_t id) const;

    Position GetListStart() { return m_events.begin(); }
    bool IsListEnd(Position position) const { return position == m_events.end(); }
    Event* GetEvent(Position position) const;
    uint32_t GetNumberPendingEvents() const { return static_cast<uint32_t>(m_events.size()); }

    void DeleteEvent(uint32_t id);
    void DeleteEvent(Event* event);
    Event* RemoveEvent(uint32_t id);
    void RemoveEvent(Event* event);
    void DeleteAllEvents();
    void RemoveAllEvents() { m_events.clear(); }

    void MoveTo(EventQueue* other);
    void CopyTo(EventQueue* other) const;

private:
    std::list<Event*> m_events;
};
