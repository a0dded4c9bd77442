#pragma once

#include "support/ModelRig.h"

namespace testsupport {

// Robertson's stiff chemical kinetics.
inline void Robertson(ModelRig& m) {
    const double* y = m.y.data();
    m.dy[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2];
    m.dy[2] = 3.0e7 * y[1] * y[1];
    m.dy[1] = -m.dy[0] - m.dy[2];
}

} // namespace testsupport
