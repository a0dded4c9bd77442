/*
 * Schedules bolus and infusion doses and hands them out in time order as a run reaches them. Each
 * dose keeps a count of the repeats already given, and its next start is computed from that count.
 * Give alternates between ending due infusions and starting due doses until a pass changes
 * nothing, then refreshes the next time the driver must stop at. Running infusions are kept apart
 * and added to the derivatives by AddRates, and every dose given is logged for read-back.
 */
#include "solver/DoseSchedule.h"

#include <algorithm>
#include <cmath>

const char* DoseSchedule::Refusal(const Dose& dose) {
    // NaN fails isfinite, so it is refused here before the sign checks.
    if (!std::isfinite(dose.time) || !std::isfinite(dose.amount) || !std::isfinite(dose.rate) ||
        !std::isfinite(dose.interval))
        return "a time, amount, rate or interval is not a finite number";
    if (dose.amount < 0.0)
        return "the amount is negative";
    if (dose.rate < 0.0)
        return "the rate is negative";
    if (dose.additional > 0 && !(dose.interval > 0.0))
        return "repeats need an interval greater than 0";
    // Every repeat given is recorded; late ones are all given at once.
    if (dose.additional > kMostRepeats)
        return "more than 100000 additional doses";
    return nullptr;
}

void DoseSchedule::Add(const Dose& dose) {
    m_doses.push_back(dose);
    // The per-dose count starts at zero and stays parallel to m_doses.
    m_givenCount.push_back(0);
    // Stays set until Clear, even after every infusion has ended.
    m_hasInfusions = m_hasInfusions || dose.rate > 0.0;
    UpdateNextTime();
}

void DoseSchedule::Clear() {
    m_doses.clear();
    m_givenCount.clear();
    m_running.clear();
    m_given.clear();
    m_hasInfusions = false;
    UpdateNextTime();
}

void DoseSchedule::Rewind() {
    // Keeps the doses and the infusion flag; only the progress of the run is reset.
    std::fill(m_givenCount.begin(), m_givenCount.end(), 0);
    m_running.clear();
    m_given.clear();
    UpdateNextTime();
}

// Computed from the first dose time, not accumulated, so that no rounding
// builds up over many repeats.
double DoseSchedule::StartOf(size_t dose) const {
    // Example: time 2, interval 6 and three repeats given give a next start of 2 + 3 * 6 = 20.
    const Dose& d = m_doses[dose];
    return d.time + static_cast<double>(m_givenCount[dose]) * d.interval;
}

bool DoseSchedule::Give(double now, double due, std::span<double> states) {
    bool changed = false;
    // An infusion that ends where it starts (no amount) ends in the next pass.
    for (;;) {
        const bool ended = EndInfusions(due);
        const bool started = StartDoses(now, due, states);
        // For example, a dose with amount 0 and rate 5 starts with its end equal to its start; the
        // next pass ends it, and the pass after that finds nothing.
        if (!ended && !started)
            break;
        changed = true;
    }
    UpdateNextTime();
    return changed;
}

bool DoseSchedule::EndInfusions(double due) {
    const auto ended = std::remove_if(m_running.begin(), m_running.end(),
                                      [due](const Infusion& i) { return i.end <= due; });
    // remove_if keeps the order of the infusions still running.
    const bool any = ended != m_running.end();
    m_running.erase(ended, m_running.end());
    return any;
}

bool DoseSchedule::StartDoses(double now, double due, std::span<double> states) {
    bool any = false;
    for (size_t i = 0; i < m_doses.size(); ++i) {
        const Dose& d = m_doses[i];
        // Counts 0 through additional are given, so a dose is given additional + 1 times, and
        // every repeat due by `due` is given in this one call.
        while (m_givenCount[i] <= d.additional && StartOf(i) <= due) {
            // A start that has already passed is moved to now, and the infusion end is measured
            // from the moved start.
            const double start = std::max(StartOf(i), now);
            if (d.rate > 0.0)
                m_running.push_back({d.element, d.rate, start + d.amount / d.rate});
            else if (d.element < states.size())
                states[d.element] += d.amount;
            // Logged with interval 0 and no repeats.
            m_given.push_back({d.var, d.element, start, d.amount, d.rate, 0.0, 0});
            ++m_givenCount[i];
            any = true;
        }
    }
    return any;
}

void DoseSchedule::AddRates(std::span<double> derivatives) const {
    for (const Infusion& infusion : m_running) {
        // Elements outside the span are skipped.
        if (infusion.element < derivatives.size())
            derivatives[infusion.element] += infusion.rate;
    }
}

void DoseSchedule::UpdateNextTime() {
    double next = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < m_doses.size(); ++i) {
        // Only doses with repeats left are counted.
        if (m_givenCount[i] <= m_doses[i].additional)
            next = std::min(next, StartOf(i));
    }
    for (const Infusion& infusion : m_running)
        next = std::min(next, infusion.end);
    m_nextTime = next;
}
