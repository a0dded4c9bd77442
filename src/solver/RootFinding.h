#pragma once

// Bracketing root finders that advance one step per call, so that the caller
// can evaluate the function between steps (by integrating to the new point).
class RootFinding {
public:
    // The last two steps of one location, carried from call to call: an
    // interpolated step is trusted only while the steps keep shrinking. Both
    // start at the width of the first bracket.
    struct Steps {
        double last = 0.0;
        double beforeLast = 0.0;
    };

    // One step of Brent's method on the bracket [b, c] with a as the previous
    // best point; the new estimate is left in b. False when the bracket holds
    // no sign change. On convergence b is the later end of the final bracket.
    static bool Brent(double& a, double& fa, double& b, double& fb, double& c, double& fc,
                      Steps& steps, double tolerance, bool& converged);
};
