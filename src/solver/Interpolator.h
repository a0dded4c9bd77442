#pragma once

#include <cstdint>

// Linear interpolation in tables of one to three dimensions, extrapolating
// beyond both ends with the outermost intervals. A table is the function
// values (first axis fastest) followed by each axis's ascending breakpoints.
class Interpolator {
public:
    Interpolator() = default;
    virtual ~Interpolator() = default;

    void Initialize(double* table, uint32_t numDims, uint32_t nx, uint32_t ny, uint32_t nz);

    // False, with *out = 0, for a table with no breakpoints along an axis used.
    // An axis with a single breakpoint is constant along that axis.
    bool Interpolate(double x, double* out) const;
    bool Interpolate(double x, double y, double* out) const;
    bool Interpolate(double x, double y, double z, double* out) const;

    // Searches the table positions first..last for the interval that holds x,
    // starting from index; index ends in first + 1..last. False when the range
    // holds fewer than two positions.
    bool FindElement(int first, int last, int& index, double x) const;

    // The one instance behind the model's table lookups.
    static Interpolator m_instance;

    double* m_table = nullptr;
    uint32_t m_numDims = 0;
    uint32_t m_numX = 0;
    uint32_t m_numY = 0;
    uint32_t m_numZ = 0;

private:
    // Where x falls along one axis: value = v(hi) + fraction * (v(lo) - v(hi)).
    struct AxisPoint {
        uint32_t hi = 0;
        uint32_t lo = 0;
        double fraction = 0.0;
    };
    AxisPoint Locate(uint32_t axis, uint32_t breakpointsStart, uint32_t count, double x) const;
    double Value(uint32_t i, uint32_t j, uint32_t k) const;

    // Where the last search along each axis ended: lookups follow the model's
    // time, so the next one starts there. Over ascending breakpoints the
    // interval found does not depend on where the search starts.
    mutable int m_lastIndex[3] = {0, 0, 0};
};
