#include "RunLimits.h"

#include "tarnsim/TarnSimAPI.h"

#include <cmath>

namespace {

struct Limit {
    const char* name;
    uint32_t datatype;
    double low;
    double high;
    double fallback;
    bool keepNonFinite;
};

// The independent variable and its start and end stay within half an hour;
// with the interval at 0.05 or more a run has at most eight intervals,
// and with the minimum step at 1e-3 or more an interval a few hundred steps
// (an explicit method on the stiff model otherwise takes tens of thousands).
// A negative or non-finite maximum step ends a run early, so it may stay.
const Limit kLimits[] = {
    {"t", TarnDatatypeDouble, -0.1, 0.3, 0.0, false},
    {"zzticg", TarnDatatypeDouble, -0.1, 0.3, 0.0, false},
    {"tstop", TarnDatatypeDouble, -0.1, 0.3, 0.3, false},
    {"cint", TarnDatatypeDouble, 0.05, 10.0, 0.1, false},
    {"nstp", TarnDatatypeLong, -2.0, 50.0, 10.0, false},
    {"maxt", TarnDatatypeDouble, 1.0e-3, 1.0e9, 1.0, true},
    {"mint", TarnDatatypeDouble, 1.0e-3, 1.0, 1.0e-3, false},
    {"ndbug", TarnDatatypeLong, 0.0, 2.0, 0.0, false},
};

bool IsScalarOf(uint32_t datatype, uint32_t expected, const uint32_t dimensions[6]) {
    return datatype == expected && dimensions[0] == 0;
}

} // namespace

void RunLimits::LookUp() {
    m_bounds.clear();
    for (const Limit& limit : kLimits) {
        const uint32_t var = TarnGetSymbolIndex(limit.name);
        if (var != 0) {
            m_bounds.push_back(
                {var, limit.datatype, limit.low, limit.high, limit.fallback, limit.keepNonFinite});
        }
    }
}

void RunLimits::Enforce(uint32_t liveIndex) const {
    if (liveIndex == 0)
        return;
    for (const Bound& bound : m_bounds)
        EnforceOne(liveIndex, bound);
}

// A variable whose recorded datatype or shape a host write changed no longer
// reads as its stored value: it is given its fallback, with its own datatype.
void RunLimits::EnforceOne(uint32_t index, const Bound& bound) const {
    uint32_t datatype = 0;
    uint32_t dimensions[6] = {};
    TarnSymbolValue value{};
    if (!TarnGetSymbolValue(index, bound.var, &datatype, &value, dimensions))
        return;
    double current = bound.fallback;
    bool valid = IsScalarOf(datatype, bound.datatype, dimensions);
    if (valid)
        current = bound.datatype == TarnDatatypeLong ? value.longValue : value.doubleValue;
    if (valid && bound.keepNonFinite && (!(current > 0.0) || std::isinf(current)))
        return;
    if (valid && current >= bound.low && current <= bound.high)
        return;
    const double clamped =
        valid ? std::fmin(std::fmax(current, bound.low), bound.high) : bound.fallback;
    TarnSymbolValue written{};
    if (bound.datatype == TarnDatatypeLong)
        written.longValue = static_cast<int32_t>(clamped);
    else
        written.doubleValue = clamped;
    const uint32_t scalar[6] = {};
    TarnSetSymbolValue(index, bound.var, bound.datatype, written, scalar);
}

double RunLimits::BoundedAbsoluteError(double value) {
    constexpr double kSmallest = 1.0e-10;
    return value >= kSmallest ? value : kSmallest;
}

double RunLimits::BoundedRelativeError(double value) {
    constexpr double kSmallest = 1.0e-12;
    return std::fabs(value) >= kSmallest ? value : kSmallest;
}
