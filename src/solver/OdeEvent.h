#pragma once

#include "solver/Event.h"
#include "solver/RootFinding.h"

#include <cstdint>

enum OdeEventType : int32_t {
    EvtIndependentVar = 0,
    EvtInterval = 1,
    EvtStateAny = 2,
    EvtStateRising = 3,
    EvtStateFalling = 4
};

// An event of the integration driver: which model section to run, and when.
// For time and interval events m_value is the firing time; for state events
// it is the latest value of the model's zero-crossing expression.
class OdeEvent : public Event {
public:
    OdeEvent() = default;
    OdeEvent(double time, uint32_t id, OdeEventType type, double value, uint32_t derivFuncArg1,
             uint32_t derivFuncArg2, bool* activeFlag);
    OdeEvent(double time, uint32_t id, OdeEventType type, double value, uint32_t derivFuncArg1,
             uint32_t derivFuncArg2, double* interval);
    // Copies the scheduling data and the crossing flag; no payload.
    explicit OdeEvent(const OdeEvent* other);

    OdeEventType m_eventType = EvtIndependentVar;
    uint32_t m_derivFuncArg1 = 0;
    uint32_t m_derivFuncArg2 = 0;
    double m_value = 0.0;
    bool* m_activeFlag = nullptr;
    double* m_interval = nullptr;
    bool m_crossingDetected = false;
    // The last steps of the location of this record's crossing.
    RootFinding::Steps m_locationSteps;
};
