/*
 * Gathers the switching operators the model announces while it is evaluated at one time, and finds
 * the earliest edge ahead of that time. Collect opens a collection, each operator reaches Record
 * through Announce on whichever collector a Scope has installed, and Next scans the recorded
 * sources once and caches the answer until the next Collect.
 */
#include "solver/SwitchTimes.h"

#include "operators/Sources.h"

std::atomic<SwitchTimes*> SwitchTimes::s_collector{nullptr};

// Only the count restarts; the sources are kept so that Record can compare each announcement with
// the one at the same index in the collection before.
void SwitchTimes::Collect(double now, double tolerance) {
    m_from = now;
    m_after = now + tolerance;
    m_nextKnown = false;
    m_valid = true;
    m_count = 0;
}

void SwitchTimes::Reset() {
    m_valid = false;
    m_worthEvaluating = true;
    m_count = 0;
    m_sources.clear();
    ++m_changes;
}

double SwitchTimes::Next() {
    if (m_nextKnown)
        return m_next;
    m_next = kNone;
    for (size_t i = 0; i < m_count; ++i) {
        const double edge = EdgeAfter(m_sources[i], m_from);
        // Edges up to now plus the tolerance count as reached and are skipped; kNone stays when no
        // source has a later edge.
        if (edge > m_after && edge < m_next)
            m_next = edge;
    }
    m_nextKnown = true;
    return m_next;
}

void SwitchTimes::Announce(const Source& source) {
    if (SwitchTimes* collector = s_collector.load(std::memory_order_relaxed))
        collector->Record(source);
}

// A source equal to the last collection's at this index changes nothing, so an unchanged model
// neither moves the version nor makes collecting worth evaluating again.
void SwitchTimes::Record(const Source& source) {
    if (m_count == m_sources.size()) {
        m_sources.push_back(source);
        ++m_changes;
        m_worthEvaluating = true;
    } else if (!(m_sources[m_count] == source)) {
        m_sources[m_count] = source;
        ++m_changes;
        m_worthEvaluating = true;
    }
    ++m_count;
}

bool SwitchTimes::IsOn(const Source& source, double t) {
    return source.pulse ? Sources::Pulse(t, source.start, source.period, source.width) != 0.0
                        : t >= source.start;
}

double SwitchTimes::EdgeAfter(const Source& source, double t) {
    return source.pulse ? Sources::NextPulseEdge(t, source.start, source.period, source.width)
                        : Sources::NextSwitch(t, source.start);
}

// Scopes nest: each restores the collector it replaced, so they must end in reverse order of
// creation.
SwitchTimes::Scope::Scope(SwitchTimes* collector)
    : m_previous(s_collector.exchange(collector, std::memory_order_relaxed)) {}

SwitchTimes::Scope::~Scope() {
    s_collector.store(m_previous, std::memory_order_relaxed);
}
