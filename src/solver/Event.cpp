/*
 * Builds events and keeps each one's payload as a private copy of the bytes given.
 */
#include "solver/Event.h"

#include <cstring>

Event::Event(double timeStamp) : m_timeStamp(timeStamp) {}

Event::Event(double timeStamp, uint32_t eventId) : m_timeStamp(timeStamp), m_eventId(eventId) {}

Event::Event(double timeStamp, uint32_t eventId, const char* data, uint32_t size)
    : m_timeStamp(timeStamp), m_eventId(eventId) {
    SetUserData(data, size);
}

// The target set is not copied, and the payload is copied again through SetUserData.
Event::Event(const Event& other)
    : m_serialNumber(other.m_serialNumber), m_timeStamp(other.m_timeStamp),
      m_eventId(other.m_eventId), m_sourceProcessId(other.m_sourceProcessId) {
    SetUserData(other.m_userData.get(), other.m_userDataSize);
}

char* Event::GetUserData(uint32_t& size) const {
    // The pointer stays owned by the event; it is null with size 0 when the event has no payload.
    size = m_userDataSize;
    return m_userData.get();
}

void Event::SetUserData(const char* data, uint32_t size) {
    // The old payload is freed first, so a null or empty block clears it.
    m_userData.reset();
    m_userDataSize = 0;
    // A null block cannot be copied; it leaves the event without payload.
    if (data == nullptr || size == 0)
        return;
    m_userData = std::make_unique<char[]>(size);
    // Copies size bytes from data, which must hold that many.
    std::memcpy(m_userData.get(), data, size);
    m_userDataSize = size;
}
