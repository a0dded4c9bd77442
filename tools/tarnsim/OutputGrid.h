#pragma once

#include <initializer_list>
#include <string>

// The times a run shows rows at: the multiples of the output interval, and
// always the run's last point.
class OutputGrid {
public:
    explicit OutputGrid(double every) : m_every(every) {}

    bool Contains(double t) const;
    // Refuses an interval that the communication points do not meet.
    bool Check(double cint, std::string& error) const;
    // The decimals the time column needs so that each of these times, and
    // the grid's points, show exactly; at least 4.
    int TimeDecimals(std::initializer_list<double> times) const;

private:
    double m_every;
};
