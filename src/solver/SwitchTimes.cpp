#include "solver/SwitchTimes.h"

#include "operators/Sources.h"

std::atomic<SwitchTimes*> SwitchTimes::s_collector{nullptr};

void SwitchTimes::Collect(double now, double tolerance) {
    m_from = now;
    m_after = now + tolerance;
    m_next = kNone;
    m_valid = true;
    m_sources.clear();
}

void SwitchTimes::Reset() {
    m_valid = false;
    m_worthEvaluating = true;
    m_sources.clear();
}

void SwitchTimes::Announce(double time, const Source& source) {
    SwitchTimes* collector = s_collector.load(std::memory_order_relaxed);
    if (collector == nullptr)
        return;
    collector->m_sources.push_back(source);
    if (!(time > collector->m_after))
        return;
    collector->m_worthEvaluating = true;
    if (time < collector->m_next)
        collector->m_next = time;
}

bool SwitchTimes::IsOn(const Source& source, double t) {
    return source.pulse ? Sources::Pulse(t, source.start, source.period, source.width) != 0.0
                        : t >= source.start;
}

double SwitchTimes::EdgeAfter(const Source& source, double t) {
    return source.pulse ? Sources::NextPulseEdge(t, source.start, source.period, source.width)
                        : Sources::NextSwitch(t, source.start);
}

SwitchTimes::Scope::Scope(SwitchTimes* collector)
    : m_previous(s_collector.exchange(collector, std::memory_order_relaxed)) {}

SwitchTimes::Scope::~Scope() {
    s_collector.store(m_previous, std::memory_order_relaxed);
}
