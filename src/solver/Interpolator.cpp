/*
 * Linear lookups in a flat table: along each axis a search finds the pair of ascending breakpoints
 * around the argument, and the values at those pairs are blended axis by axis, x first, then y,
 * then z. Each axis's search starts where its previous one ended, kept in m_lastIndex, so lookups
 * at slowly moving arguments take few steps. Initialize must point at the table before any lookup.
 */
#include "solver/Interpolator.h"

#include <algorithm>

Interpolator Interpolator::m_instance;

// Keeps the pointer, not a copy, so the table must outlive the lookups; the search positions left
// by an earlier table are clamped on the next search.
void Interpolator::Initialize(double* table, uint32_t numDims, uint32_t nx, uint32_t ny,
                              uint32_t nz) {
    m_table = table;
    m_numDims = numDims;
    m_numX = nx;
    m_numY = ny;
    m_numZ = nz;
}

bool Interpolator::FindElement(int first, int last, int& index, double x) const {
    if (last <= first) {
        index = first;
        return false;
    }
    // The walk up stops at the last position and the walk down at the second, so an x beyond
    // either end picks the outermost interval. E.g. breakpoints 0, 1, 2, 3 at positions 4..7 and x
    // = 1.5 from index 0: p starts at 5, steps up to 6 (2 >= 1.5), and stays there, as 1 < 1.5.
    int p = std::clamp(index, first + 1, last);
    while (x > m_table[p] && p < last)
        ++p;
    while (p > first + 1 && x <= m_table[p - 1])
        --p;
    index = p;
    return true;
}

Interpolator::AxisPoint Interpolator::Locate(uint32_t axis, uint32_t breakpointsStart,
                                             uint32_t count, double x) const {
    AxisPoint point;
    // With fewer than two breakpoints the default point, hi = lo = 0 with fraction 0, makes the
    // value constant along this axis.
    if (count < 2)
        return point;
    const int first = static_cast<int>(breakpointsStart);
    int& index = m_lastIndex[axis];
    FindElement(first, first + static_cast<int>(count) - 1, index, x);
    const double upper = m_table[index];
    const double lower = m_table[index - 1];
    point.hi = static_cast<uint32_t>(index - first);
    point.lo = point.hi - 1;
    // Measured from the upper breakpoint: lower 1, upper 2 and x = 1.5 give 0.5; x = 3 gives -1,
    // which extrapolates beyond the last interval.
    point.fraction = (x - upper) / (lower - upper);
    return point;
}

double Interpolator::Value(uint32_t i, uint32_t j, uint32_t k) const {
    const uint64_t plane = static_cast<uint64_t>(m_numX) * m_numY;
    // First axis fastest: with nx = 3 and ny = 2, the value at (1, 1, 1) sits at 1 + 3 + 6 = 10.
    return m_table[i + static_cast<uint64_t>(j) * m_numX + k * plane];
}

bool Interpolator::Interpolate(double x, double* out) const {
    *out = 0.0;
    if (m_table == nullptr || m_numX == 0)
        return false;
    if (m_numX == 1) {
        *out = m_table[0];
        return true;
    }
    int& p = m_lastIndex[0];
    // A one-dimensional table holds nx values followed by nx breakpoints, so the search runs over
    // positions nx..2nx-1 and hi is taken back to a value index.
    FindElement(static_cast<int>(m_numX), static_cast<int>(2 * m_numX) - 1, p, x);
    const double* xs = m_table + m_numX;
    const uint32_t hi = static_cast<uint32_t>(p) - m_numX;
    *out = m_table[hi] + (x - xs[hi]) * (m_table[hi - 1] - m_table[hi]) / (xs[hi - 1] - xs[hi]);
    return true;
}

bool Interpolator::Interpolate(double x, double y, double* out) const {
    *out = 0.0;
    if (m_table == nullptr || m_numX == 0 || m_numY == 0)
        return false;
    const uint32_t values = m_numX * m_numY;
    const AxisPoint px = Locate(0, values, m_numX, x);
    // The breakpoints of x follow the values, and those of y follow those of x.
    const AxisPoint py = Locate(1, values + m_numX, m_numY, y);
    const auto alongX = [&](uint32_t j) {
        return Value(px.hi, j, 0) + px.fraction * (Value(px.lo, j, 0) - Value(px.hi, j, 0));
    };
    // Blends along x in the two bracketing rows, then between those rows along y.
    const double upper = alongX(py.hi);
    *out = upper + py.fraction * (alongX(py.lo) - upper);
    return true;
}

bool Interpolator::Interpolate(double x, double y, double z, double* out) const {
    *out = 0.0;
    if (m_table == nullptr || m_numX == 0 || m_numY == 0 || m_numZ == 0)
        return false;
    const uint32_t values = m_numX * m_numY * m_numZ;
    const AxisPoint px = Locate(0, values, m_numX, x);
    const AxisPoint py = Locate(1, values + m_numX, m_numY, y);
    const AxisPoint pz = Locate(2, values + m_numX + m_numY, m_numZ, z);
    const auto alongX = [&](uint32_t j, uint32_t k) {
        return Value(px.hi, j, k) + px.fraction * (Value(px.lo, j, k) - Value(px.hi, j, k));
    };
    const auto alongY = [&](uint32_t k) {
        const double upper = alongX(py.hi, k);
        return upper + py.fraction * (alongX(py.lo, k) - upper);
    };
    // Seven blends in all: four along x, two along y, and one along z.
    const double upper = alongY(pz.hi);
    *out = upper + pz.fraction * (alongY(pz.lo) - upper);
    return true;
}
