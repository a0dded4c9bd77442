#include "solver/SwitchTimes.h"

std::atomic<SwitchTimes*> SwitchTimes::s_collector{nullptr};

void SwitchTimes::Collect(double now, double tolerance) {
    m_from = now;
    m_after = now + tolerance;
    m_next = kNone;
    m_valid = true;
}

void SwitchTimes::Reset() {
    m_valid = false;
    m_worthEvaluating = true;
}

void SwitchTimes::Announce(double time) {
    SwitchTimes* collector = s_collector.load(std::memory_order_relaxed);
    if (collector == nullptr || !(time > collector->m_after))
        return;
    collector->m_worthEvaluating = true;
    if (time < collector->m_next)
        collector->m_next = time;
}

SwitchTimes::Scope::Scope(SwitchTimes* collector)
    : m_previous(s_collector.exchange(collector, std::memory_order_relaxed)) {}

SwitchTimes::Scope::~Scope() {
    s_collector.store(m_previous, std::memory_order_relaxed);
}
