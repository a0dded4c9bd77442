#pragma once

#include <cstdint>
#include <memory>
#include <set>

// A time-stamped record ordered by time and then by id. The serial number,
// the process ids and the payload are carried for the users of the class;
// nothing in the runtime reads them.
class Event {
public:
    Event() = default;
    explicit Event(double timeStamp);
    Event(double timeStamp, uint32_t eventId);
    Event(double timeStamp, uint32_t eventId, const char* data, uint32_t size);
    // The copy gets its own payload and an empty target set.
    Event(const Event& other);
    Event& operator=(const Event&) = delete;
    virtual ~Event() = default;

    double GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(double timeStamp) { m_timeStamp = timeStamp; }
    uint32_t GetEventId() const { return m_eventId; }
    void SetEventId(uint32_t eventId) { m_eventId = eventId; }
    uint32_t GetSourceProcessId() const { return m_sourceProcessId; }
    void SetSourceProcessId(uint32_t id) { m_sourceProcessId = id; }
    uint32_t GetSerialNumber() const { return m_serialNumber; }
    void SetSerialNumber(uint32_t serialNumber) { m_serialNumber = serialNumber; }
    char* GetUserData(uint32_t& size) const;
    void SetUserData(const char* data, uint32_t size);
    std::set<uint32_t> GetTargetProcessIdSet() const { return m_targetProcessIdSet; }
    void SetTargetProcessIdSet(const std::set<uint32_t>& ids) { m_targetProcessIdSet = ids; }

private:
    uint32_t m_serialNumber = 0;
    double m_timeStamp = 0.0;
    uint32_t m_eventId = 0;
    uint32_t m_sourceProcessId = 0;
    std::set<uint32_t> m_targetProcessIdSet;
    std::unique_ptr<char[]> m_userData;
    uint32_t m_userDataSize = 0;
};
