#pragma once

#include "solver/Event.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <utility>

// Events in ascending time stamp, then ascending id, then insertion order.
// The queue owns the events it holds: Delete operations destroy them, Remove
// operations hand them back to the caller, and the queue destroys what it
// still holds when it goes. EventType is the class of every event held (the
// driver's queues hold OdeEvents), so callers get that type back.
template <typename EventType = Event> class EventQueue {
public:
    using Position = typename std::list<std::unique_ptr<EventType>>::iterator;

    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    virtual ~EventQueue() = default;

    // Null is ignored.
    void AddEvent(std::unique_ptr<EventType> event) {
        if (event == nullptr)
            return;
        const auto position = std::find_if(m_events.begin(), m_events.end(),
                                           [&](const auto& q) { return GoesBefore(*event, *q); });
        m_events.insert(position, std::move(event));
    }

    // The first event with the id, or null.
    EventType* GetEvent(uint32_t id) const {
        const auto position = std::find_if(m_events.begin(), m_events.end(), HasId(id));
        return position == m_events.end() ? nullptr : position->get();
    }

    Position GetListStart() { return m_events.begin(); }
    bool IsListEnd(Position position) const { return position == m_events.end(); }
    EventType* GetEvent(Position position) const {
        return position == m_events.end() ? nullptr : position->get();
    }
    uint32_t GetNumberPendingEvents() const { return static_cast<uint32_t>(m_events.size()); }

    void DeleteEvent(uint32_t id) { RemoveEvent(id); }
    void DeleteEvent(EventType* event) { RemoveEvent(event); }
    // Unlinks the first event with the id (or that very event) and hands it
    // over; null when the queue holds none.
    std::unique_ptr<EventType> RemoveEvent(uint32_t id) {
        return Unlink(std::find_if(m_events.begin(), m_events.end(), HasId(id)));
    }
    std::unique_ptr<EventType> RemoveEvent(EventType* event) {
        return Unlink(std::find_if(m_events.begin(), m_events.end(),
                                   [event](const auto& e) { return e.get() == event; }));
    }
    void DeleteAllEvents() { m_events.clear(); }

    // Hands every event over to the other queue, in list order.
    void MoveTo(EventQueue* other) {
        if (other == nullptr || other == this)
            return;
        for (auto& event : m_events)
            other->AddEvent(std::move(event));
        m_events.clear();
    }
    // Adds a copy of every event to the other queue, in list order.
    void CopyTo(EventQueue* other) const {
        // Copying into itself would walk the entries it is adding.
        if (other == nullptr || other == this)
            return;
        for (const auto& event : m_events)
            other->AddEvent(std::make_unique<EventType>(*event));
    }

private:
    static bool GoesBefore(const EventType& event, const EventType& queued) {
        if (event.GetTimeStamp() != queued.GetTimeStamp())
            return event.GetTimeStamp() < queued.GetTimeStamp();
        return event.GetEventId() < queued.GetEventId();
    }

    static auto HasId(uint32_t id) {
        return [id](const std::unique_ptr<EventType>& e) { return e->GetEventId() == id; };
    }

    std::unique_ptr<EventType> Unlink(Position position) {
        if (position == m_events.end())
            return nullptr;
        std::unique_ptr<EventType> event = std::move(*position);
        m_events.erase(position);
        return event;
    }

    std::list<std::unique_ptr<EventType>> m_events;
};
