/*
 * Fits output times to a grid of multiples of one step, every. It tests times against that grid
 * and snaps them to it, and it picks a communication interval whose points fall on the grid, the
 * start and the end. It also chooses how many decimals to print times with. Multiples are tested
 * with a relative tolerance because the solver's times carry rounding, and decimal steps are found
 * by scaling values to integers so that gcd can combine them.
 */
#include "OutputGrid.h"

#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

constexpr double kGridTolerance = 1e-9;     // between times on a grid the solver computed
constexpr double kDecimalTolerance = 1e-13; // between a decimal and the double for it
constexpr int kMinTimeDecimals = 4;
constexpr int kMaxDecimals = 12;
constexpr double kMaxRefinement = 1e4; // how much shorter than cint a run's interval may become
constexpr double kExactIntegers = 9007199254740992.0; // 2^53

bool IsIntegral(double x, double tolerance) {
    // The tolerance scales with |x| above 1, so large values are judged relatively and small ones
    // absolutely.
    return std::fabs(x - std::round(x)) <= tolerance * std::max(1.0, std::fabs(x));
}

bool IsMultiple(double x, double step) {
    return IsIntegral(x / step, kGridTolerance);
}

int Decimals(double x) {
    // The fewest decimals that write x exactly, e.g. 2 for 0.25; values needing more give 12.
    for (int d = 0; d < kMaxDecimals; ++d) {
        if (IsIntegral(x * std::pow(10.0, d), kDecimalTolerance))
            return d;
    }
    return kMaxDecimals;
}

// The largest step of which every value is a multiple, for values written
// with at most 12 decimals; 0 for others.
double CommonStep(const std::vector<double>& values) {
    for (int d = 0; d <= kMaxDecimals; ++d) {
        const double scale = std::pow(10.0, d);
        int64_t step = 0;
        bool integral = true;
        for (double value : values) {
            const double scaled = std::fabs(value) * scale;
            // Once a value fails at this scale, the rest are skipped. The 2^53 bound keeps the
            // conversion to int64 exact, and gcd with 0 returns the other value, so a start of 0
            // does not shrink the step. For {0.25, 0, 1}, 0 and 1 decimals fail and 2 gives 25 /
            // 100 = 0.25.
            integral = integral && IsIntegral(scaled, kDecimalTolerance) && scaled < kExactIntegers;
            if (integral)
                step = std::gcd(step, static_cast<int64_t>(std::round(scaled)));
        }
        if (integral)
            return static_cast<double>(step) / scale;
    }
    return 0;
}

} // namespace

OutputGrid::OutputGrid(double every) : m_every(every), m_scale(std::pow(10.0, Decimals(every))) {}

bool OutputGrid::Contains(double t) const {
    return IsMultiple(t, m_every);
}

double OutputGrid::Snap(double t) const {
    // Rounds to the decimals of every: with every 0.25, 0.2500000003 becomes 0.25.
    return std::round(t * m_scale) / m_scale;
}

bool OutputGrid::RunInterval(double cint, double start, std::optional<double> end, double& interval,
                             std::string& error) const {
    std::vector<double> times = {m_every, start};
    if (end)
        times.push_back(*end);
    // When cint already lands on every, the start and the end, it is kept unchanged.
    if (std::all_of(times.begin(), times.end(), [&](double t) { return IsMultiple(t, cint); })) {
        interval = cint;
        return true;
    }
    const double step = CommonStep(times);
    // step is split into the fewest whole parts that are no longer than cint: with step 0.25 and
    // cint 0.1, 2.5 rounds up to 3 parts of 0.0833. The factor (1 - tolerance) keeps a ratio such
    // as 3.0000000001 from rounding up to 4.
    interval = step > 0 ? step / std::ceil(step / cint * (1 - kGridTolerance)) : 0;
    // An interval more than 10^4 times shorter than cint is refused.
    if (interval == 0 || cint / interval > kMaxRefinement) {
        error = "no communication interval near cint (" + NumberText(cint) +
                ") has points at every multiple of every (" + NumberText(m_every) +
                ") and at the start (" + NumberText(start) + ")" +
                (end ? " and the end (" + NumberText(*end) + ")" : std::string()) +
                "; choose them with fewer decimals, or set cint";
        return false;
    }
    return true;
}

int OutputGrid::TimeDecimals(std::initializer_list<double> times) const {
    // Never fewer than 4 decimals; non-finite times are skipped.
    int decimals = std::max(kMinTimeDecimals, Decimals(m_every));
    for (double t : times) {
        if (std::isfinite(t))
            decimals = std::max(decimals, Decimals(t));
    }
    return decimals;
}
