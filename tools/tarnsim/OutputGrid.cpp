#include "OutputGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kRelativeTolerance = 1e-9;
constexpr int kMinDecimals = 4;
constexpr int kMaxDecimals = 12;

bool IsMultiple(double x, double step) {
    const double ratio = x / step;
    return std::fabs(ratio - std::round(ratio)) <=
           kRelativeTolerance * std::max(1.0, std::fabs(ratio));
}

int Decimals(double x) {
    for (int d = 0; d < kMaxDecimals; ++d) {
        const double scaled = x * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) <=
            kRelativeTolerance * std::max(1.0, std::fabs(scaled)))
            return d;
    }
    return kMaxDecimals;
}

std::string Format(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

} // namespace

bool OutputGrid::Contains(double t) const {
    return IsMultiple(t, m_every);
}

bool OutputGrid::Check(double cint, std::string& error) const {
    if (m_every < cint * (1 - kRelativeTolerance) || !IsMultiple(m_every, cint)) {
        error = "--every (" + Format(m_every) +
                ") must be a multiple of the communication interval cint (" + Format(cint) + ")";
        return false;
    }
    return true;
}

int OutputGrid::TimeDecimals(std::initializer_list<double> times) const {
    int decimals = std::max(kMinDecimals, Decimals(m_every));
    for (double t : times) {
        if (std::isfinite(t))
            decimals = std::max(decimals, Decimals(t));
    }
    return decimals;
}
