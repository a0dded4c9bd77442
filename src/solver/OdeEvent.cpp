/*
 * Constructors of the driver's event records: one keeps a pointer to an activity flag, one keeps a
 * pointer to the interval event's period, and one copies another record.
 */
#include "solver/OdeEvent.h"

OdeEvent::OdeEvent(double time, uint32_t id, OdeEventType type, double value,
                   uint32_t derivFuncArg1, uint32_t derivFuncArg2, bool* activeFlag)
    : Event(time, id), m_eventType(type), m_derivFuncArg1(derivFuncArg1),
      m_derivFuncArg2(derivFuncArg2), m_value(value), m_activeFlag(activeFlag) {}

OdeEvent::OdeEvent(double time, uint32_t id, OdeEventType type, double value,
                   uint32_t derivFuncArg1, uint32_t derivFuncArg2, double* interval)
    : Event(time, id), m_eventType(type), m_derivFuncArg1(derivFuncArg1),
      m_derivFuncArg2(derivFuncArg2), m_value(value), m_interval(interval) {}

// Copies the pointers, so the copy shares its source's flag and period; m_locationSteps keeps its
// default.
OdeEvent::OdeEvent(const OdeEvent* other)
    : Event(other->GetTimeStamp(), other->GetEventId()), m_eventType(other->m_eventType),
      m_derivFuncArg1(other->m_derivFuncArg1), m_derivFuncArg2(other->m_derivFuncArg2),
      m_value(other->m_value), m_activeFlag(other->m_activeFlag), m_interval(other->m_interval),
      m_crossingDetected(other->m_crossingDetected) {}
