#pragma once

#include <atomic>
#include <limits>

// The times ahead at which the model's switching operators (the edges of a
// pulse, a step) change the right-hand side, as they announce them while the
// model is evaluated at the driver's current time. A method that steps past
// its target and interpolates back must stop at the next one and restart
// there, as at an event.
class SwitchTimes {
public:
    static constexpr double kNone = std::numeric_limits<double>::max();

    // Collects the announcements of evaluations at `now`; times within
    // `tolerance` of it have been reached.
    void Collect(double now, double tolerance);
    // What the switches depend on may have changed: collect again.
    void Invalidate() { m_valid = false; }
    // A new run: nothing is known of the model's switching operators.
    void Reset();
    // Whether an evaluation just to collect may find a switch: until one
    // finds none, and again once any switch is announced.
    bool WorthEvaluating() const { return m_worthEvaluating; }
    // After an evaluation made just to collect.
    void Evaluated() { m_worthEvaluating = m_next != kNone; }
    bool CollectedAt(double now) const { return m_valid && m_from == now; }
    // The earliest switch announced since Collect; kNone without one.
    double Next() const { return m_next; }

    // Whether the calling thread collects for an evaluation at t: only an
    // evaluation at the collector's time counts, where a switching
    // operator's first argument is the model's time.
    static bool Wanted(double t) {
        const SwitchTimes* collector = s_collector.load(std::memory_order_relaxed);
        return collector != nullptr && collector->m_valid && t == collector->m_from;
    }
    // A switching operator, evaluated where Wanted, switches next at `time`
    // (kNone for never).
    static void Announce(double time);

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

    double m_from = 0.0;
    double m_after = 0.0;
    double m_next = kNone;
    bool m_valid = false;
    bool m_worthEvaluating = true;
};
