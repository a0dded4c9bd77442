#pragma once

// Bracketing root finders that advance one step per call, so that the caller
// can evaluate the function between steps (by integrating to the new point).
class RootFinding {
public:
    // One step of Brent's method on the bracket [b, c] with a as the previous
    // best point; the new estimate is left in b. False when the bracket holds
    // no sign change. On convergence b is the later end of the final bracket.
    static bool Brent(double& a, double& fa, double& b, double& fb, double& c, double& fc,
                      double minStep, double tolerance, bool& converged);
};
