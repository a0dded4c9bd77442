#include "solver/RootFinding.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Proposes the interpolated step when it is trustworthy, else bisection, and
// records it. Trustworthy: inside the bracket and less than half the step
// before last, so that the steps shrink at least as fast as bisection's.
double ChooseStep(double a, double fa, double b, double fb, double c, double fc,
                  RootFinding::Steps& steps) {
    const double d = c - b;
    const double bisection = 0.5 * d;
    if (std::fabs(fb) < std::fabs(fa)) {
        const double s = fb / fa;
        double p;
        double q;
        if (a != c) {
            q = fa / fc;
            const double r = fb / fc;
            p = s * (d * q * (q - r) - (b - a) * (r - 1.0));
            q = (q - 1.0) * (r - 1.0) * (s - 1.0);
        } else {
            p = d * s;
            q = 1.0 - s;
        }
        if (p >= 0.0)
            q = -q;
        p = std::fabs(p);
        if (p < 0.75 * d * q && p < std::fabs(0.5 * steps.beforeLast * q)) {
            steps.beforeLast = steps.last;
            steps.last = p / q;
            return steps.last;
        }
    }
    steps.last = bisection;
    steps.beforeLast = bisection;
    return bisection;
}

} // namespace

bool RootFinding::Brent(double& a, double& fa, double& b, double& fb, double& c, double& fc,
                        Steps& steps, double tolerance, bool& converged) {
    if (fb == 0.0) {
        a = b;
        fa = fb;
        converged = true;
        return true;
    }
    if (fa == 0.0) {
        b = a;
        fb = fa;
        converged = true;
        return true;
    }
    if (fc == 0.0) {
        b = c;
        fb = fc;
        converged = true;
        return true;
    }
    if (fb * fc > 0.0) {
        c = a;
        fc = fa;
        if (fb * fa > 0.0) {
            converged = false;
            return false;
        }
        // A new bracket: the steps start again from its width.
        steps.last = b - c;
        steps.beforeLast = steps.last;
    }
    converged = std::fabs(b - c) < tolerance;
    if (converged) {
        b = std::max(b, c);
        return true;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
        a = b;
        fa = fb;
        std::swap(b, c);
        std::swap(fb, fc);
    }
    const double step = ChooseStep(a, fa, b, fb, c, fc, steps);
    const double towardsC = c - b;
    a = b;
    fa = fb;
    if (std::fabs(step) > 0.5 * tolerance)
        b += step;
    else
        b += towardsC > 0.0 ? 0.5 * tolerance : -0.5 * tolerance;
    return true;
}
