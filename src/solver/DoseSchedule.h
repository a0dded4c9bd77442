#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

// The doses a host schedules for one instance, and how far a run has given
// them. A bolus adds its amount to a state element at its time; an infusion
// adds its rate to the element's derivative from its time until the amount
// has been given. A dose repeats `additional` times, `interval` apart.
//
// The driver stops at every time NextTime gives (a start or the end of an
// infusion), calls Give there, and adds the running rates after every
// evaluation of the derivative section. Repeats are generated as they fall
// due, so a large repeat count costs nothing up front.
class DoseSchedule {
public:
    struct Dose {
        uint32_t var = 0;     // the state variable, for the host's read-back
        uint32_t element = 0; // its element among the model's ODE states
        double time = 0.0;
        double amount = 0.0;
        double rate = 0.0; // 0: a bolus
        double interval = 0.0;
        uint32_t additional = 0;
    };

    static constexpr uint32_t kMostRepeats = 100000;

    // What a dose would violate, or null when it can be scheduled. The
    // element is checked by the caller, who knows the states.
    static const char* Refusal(const Dose& dose);

    // Adds a dose that Refusal accepts.
    void Add(const Dose& dose);
    // Forgets every dose, given or not, and stops the running infusions.
    void Clear();
    // A new run: nothing has been given yet.
    void Rewind();

    bool IsEmpty() const { return m_doses.empty(); }
    bool HasInfusions() const { return m_hasInfusions; }
    size_t ScheduledCount() const { return m_doses.size(); }

    // The earliest pending start or infusion end; infinity when none is left.
    double NextTime() const { return m_nextTime; }
    // Gives every start and ends every infusion due by `due`, at time `now`;
    // true when anything changed. A start found late is given now, and its
    // infusion then runs for its whole duration from now.
    bool Give(double now, double due, std::span<double> states);
    // Adds the rates of the running infusions to the derivatives.
    void AddRates(std::span<double> derivatives) const;

    // The doses given so far, in the order they were given; each with the
    // time it was given, and neither interval nor repeats.
    const std::vector<Dose>& Given() const { return m_given; }

private:
    struct Infusion {
        uint32_t element;
        double rate;
        double end;
    };

    double StartOf(size_t dose) const;
    bool EndInfusions(double due);
    bool StartDoses(double now, double due, std::span<double> states);
    void UpdateNextTime();

    std::vector<Dose> m_doses;
    // Per dose, how many of its repeats have been given.
    std::vector<uint64_t> m_givenCount;
    std::vector<Infusion> m_running;
    std::vector<Dose> m_given;
    bool m_hasInfusions = false;
    double m_nextTime = std::numeric_limits<double>::infinity();
};
