#pragma once

#include <cstdint>
#include <vector>

// Keeps every run of the harness short whatever the sequence writes: the
// model's end time, start time and current time stay within half an hour,
// the communication interval and the step limits within bounds that give at
// most a few intervals of a few hundred steps. A negative or non-finite
// maximum step and a step count of 0 or below, which end a run early rather
// than lengthen it, are left for the library to cope with.
class RunLimits {
public:
    // Looks up the variables it bounds; call after every initialisation.
    void LookUp();
    // Brings the bounded variables back within their bounds through any live
    // instance (the model's instances share their storage).
    void Enforce(uint32_t liveIndex) const;
    // The tolerances the harness passes in place of value: an absolute one
    // of at least 1e-10 and a relative one of at least 1e-12 in magnitude.
    // Below that no step of a large state meets the error test, and a
    // multi-value method goes on at its minimum step of 1e-10 (billions of
    // steps per interval). NaN counts as below: the error test then falls back
    // on the other tolerance.
    static double BoundedAbsoluteError(double value);
    static double BoundedRelativeError(double value);

private:
    struct Bound {
        uint32_t var;
        uint32_t datatype;
        double low;
        double high;
        double fallback;
        bool keepNonFinite;
    };

    void EnforceOne(uint32_t index, const Bound& bound) const;

    std::vector<Bound> m_bounds;
};
