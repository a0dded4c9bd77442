#include "solver/SwitchTimes.h"

namespace {

thread_local SwitchTimes* t_collector = nullptr;

} // namespace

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

bool SwitchTimes::Wanted(double t) {
    const SwitchTimes* collector = t_collector;
    return collector != nullptr && collector->m_valid && t == collector->m_from;
}

void SwitchTimes::Announce(double time) {
    SwitchTimes* collector = t_collector;
    if (collector == nullptr || !(time > collector->m_after))
        return;
    collector->m_worthEvaluating = true;
    if (time < collector->m_next)
        collector->m_next = time;
}

SwitchTimes::Scope::Scope(SwitchTimes* collector) : m_previous(t_collector) {
    t_collector = collector;
}

SwitchTimes::Scope::~Scope() {
    t_collector = m_previous;
}
