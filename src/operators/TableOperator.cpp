// Table lookup of compiled models, through the one shared interpolator.
#include "runtime/TarnSimRuntime.h"
#include "solver/Interpolator.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

namespace {

// Every axis used needs at least two strictly ascending breakpoints: fewer
// would divide by zero, and a descending axis would interpolate from the
// wrong cell. Breakpoints follow the n1 * n2 * n3 function values.
bool IsValidTable(const double* data, int32_t ndim, const int32_t sizes[3]) {
    if (data == nullptr)
        return false;
    uint64_t offset = 1;
    for (int32_t axis = 0; axis < ndim; ++axis) {
        if (sizes[axis] < 2)
            return false;
        offset *= static_cast<uint64_t>(sizes[axis]);
    }
    for (int32_t axis = 0; axis < ndim; ++axis) {
        const double* breakpoints = data + offset;
        for (int32_t k = 1; k < sizes[axis]; ++k) {
            if (!(breakpoints[k - 1] < breakpoints[k]))
                return false;
        }
        offset += static_cast<uint64_t>(sizes[axis]);
    }
    return true;
}

} // namespace

extern "C" {

double zztable(double* data, int32_t ndim, int32_t n1, int32_t n2, int32_t n3, double x, double y,
               double z) {
    if (ndim < 1 || ndim > 3)
        return 0.0;
    const int32_t sizes[3] = {n1, n2, n3};
    if (!IsValidTable(data, ndim, sizes)) {
        TarnSimRuntime* runtime = TarnSimRuntime::GetInstance();
        runtime->TarnSimWriteMessage(runtime->GetExecutionManager().GetInstanceIndex(),
                                     "Error: table needs at least two ascending breakpoints "
                                     "along each axis.\n");
        return 0.0;
    }
    Interpolator& table = Interpolator::m_instance;
    table.Initialize(data, static_cast<uint32_t>(ndim), static_cast<uint32_t>(n1),
                     static_cast<uint32_t>(n2), static_cast<uint32_t>(n3));
    double out = 0.0;
    if (ndim == 1)
        table.Interpolate(x, &out);
    else if (ndim == 2)
        table.Interpolate(x, y, &out);
    else
        table.Interpolate(x, y, z, &out);
    return out;
}

} // extern "C"
