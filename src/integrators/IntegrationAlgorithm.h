#pragma once

#include <cstdint>

// Integration algorithm codes, as held in the model's `ialg`: one per row of
// the algorithm table, and 6, which names no method.
enum IntegrationAlgorithm : int32_t {
#define TARNSIM_ALGORITHM(code, enumerator, name, kind, stepRule, type) enumerator = code,
#include "integrators/IntegrationAlgorithms.def"
#undef TARNSIM_ALGORITHM
    AlgNone = 6
};
