#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The times ahead at which the model's switching operators (the edges of a
// pulse, a step) change the right-hand side, as they announce them while the
// model is evaluated at the driver's current time. A method that steps past
// its target and interpolates back must stop at the next one that changes
// the derivatives and restart there, as at an event.
class SwitchTimes {
public:
    static constexpr double kNone = std::numeric_limits<double>::max();

    // One switching operator as the model called it: a pulse train, or a
    // single switch at `start` (step, ramp, harm).
    struct Source {
        double start;
        double period;
        double width;
        bool pulse;
        bool operator==(const Source&) const = default;
    };
    // A character per source, in the order the model calls them: '0' to
    // '3', bit 0 its side (on or off) just before an edge, bit 1 whether it
    // switches at the edge. Which
    // sources switch together and where the others stand decides whether
    // the edge reaches the derivatives.
    using Pattern = std::string;

    // Collects the announcements of evaluations at `now`; edges within
    // `tolerance` of it have been reached.
    void Collect(double now, double tolerance);
    // What the switches depend on may have changed: collect again.
    void Invalidate() { m_valid = false; }
    // A new run: nothing is known of the model's switching operators.
    void Reset();
    // Whether an evaluation just to collect may find a switch: until one
    // finds none, and again once the sources announced change.
    bool WorthEvaluating() const { return m_worthEvaluating; }
    // After an evaluation made just to collect.
    void Evaluated() { m_worthEvaluating = Next() != kNone; }
    bool CollectedAt(double now) const { return m_valid && m_from == now; }
    // The earliest edge after the collecting time; kNone without one.
    double Next();
    // Moves whenever the sources announced differ from the collection before.
    struct Version {
        uint64_t changes;
        size_t count;
        bool operator==(const Version&) const = default;
    };
    Version Announced() const { return {m_changes, m_count}; }
    // Walks the edges after the collecting time, earliest first, and gives
    // the first at which `stops(time, pattern)` holds; after `limit` edges
    // without one, the last edge walked (to look again from there); the
    // first edge at or beyond `until` without asking; kNone when no edge is
    // left.
    template <typename F> double FirstEdgeWhere(int limit, double until, F&& stops) const;

    // Whether the calling thread collects for an evaluation at t: only an
    // evaluation at the collector's time counts, where a switching
    // operator's first argument is the model's time.
    static bool Wanted(double t) {
        const SwitchTimes* collector = s_collector.load(std::memory_order_relaxed);
        return collector != nullptr && collector->m_valid && t == collector->m_from;
    }
    // A switching operator, evaluated where Wanted.
    static void Announce(const Source& source);

    // Makes a collector the one the model's evaluations announce to. One run
    // goes on at a time, and only its thread evaluates the model meanwhile.
    class Scope {
    public:
        explicit Scope(SwitchTimes* collector);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SwitchTimes* m_previous;
    };

private:
    // A plain load in every switching operator; thread-local storage in a
    // shared library costs a call per access.
    static std::atomic<SwitchTimes*> s_collector;

    static bool IsOn(const Source& source, double t);
    static double EdgeAfter(const Source& source, double t);
    void Record(const Source& source);

    double m_from = 0.0;
    double m_after = 0.0;
    double m_next = kNone;
    bool m_nextKnown = false;
    bool m_valid = false;
    bool m_worthEvaluating = true;
    // The sources in the order of the last evaluation (the first m_count),
    // kept from one collection to the next so that an unchanged model costs
    // no copy; m_changes counts the differences.
    std::vector<Source> m_sources;
    size_t m_count = 0;
    uint64_t m_changes = 0;
};

template <typename F> double SwitchTimes::FirstEdgeWhere(int limit, double until, F&& stops) const {
    const size_t n = m_count;
    std::vector<double> edges(n);
    Pattern pattern(n, '0');
    for (size_t i = 0; i < n; ++i) {
        edges[i] = EdgeAfter(m_sources[i], m_from);
        pattern[i] = IsOn(m_sources[i], m_from) ? '1' : '0';
    }
    double edge = kNone;
    for (int walked = 0; walked < limit; ++walked) {
        edge = kNone;
        for (double e : edges)
            edge = e < edge ? e : edge;
        if (edge == kNone || edge >= until)
            return edge;
        for (size_t i = 0; i < n; ++i)
            pattern[i] = static_cast<char>((pattern[i] & 1) | (edges[i] == edge ? 2 : 0) | '0');
        // An edge within the tolerance of the collecting time has been reached.
        if (edge > m_after && stops(edge, pattern))
            return edge;
        for (size_t i = 0; i < n; ++i) {
            if (edges[i] != edge)
                continue;
            pattern[i] = IsOn(m_sources[i], edge) ? '1' : '0';
            edges[i] = EdgeAfter(m_sources[i], edge);
        }
    }
    return edge;
}
