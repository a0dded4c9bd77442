#pragma once

#include <initializer_list>
#include <optional>
#include <string>

// The times a run shows rows at: the multiples of the output interval, and
// always the run's first and last points. python -m tarnsim follows the same
// rules (python/tarnsim/_grid.py), so both show the same rows.
class OutputGrid {
public:
    explicit OutputGrid(double every);

    bool Contains(double t) const;
    // A time on the grid as the grid's decimal value (0.5, not 0.5000000000000001).
    double Snap(double t) const;
    // The communication interval whose points meet the grid from start to
    // end: cint itself when they do, else the longest interval below it
    // that does. False, with the reason, when none is near cint.
    bool RunInterval(double cint, double start, std::optional<double> end, double& interval,
                     std::string& error) const;
    // The decimals the time column needs so that each of these times, and
    // the grid's points, show exactly; at least 4.
    int TimeDecimals(std::initializer_list<double> times) const;

private:
    double m_every;
    double m_scale; // Snap rounds with it: 10 to the decimals of every
};
