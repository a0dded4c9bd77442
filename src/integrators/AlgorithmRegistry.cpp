/*
 * Turns each row of IntegrationAlgorithms.def into an entry holding code, name, kind, step rule
 * and a creator function, and looks entries up by code with a linear search.
 */
#include "integrators/AlgorithmRegistry.h"

#include "integrators/AdamsBashforth2Integrator.h"
#include "integrators/AdamsMoultonIntegrator.h"
#include "integrators/BulirschStoerIntegrator.h"
#include "integrators/CvodeIntegrator.h"
#include "integrators/DasslIntegrator.h"
#include "integrators/EulerIntegrator.h"
#include "integrators/GearStiffIntegrator.h"
#include "integrators/OdepackIntegrator.h"
#include "integrators/RosenbrockIntegrator.h"
#include "integrators/RungeKutta2Integrator.h"
#include "integrators/RungeKutta4Integrator.h"
#include "integrators/RungeKuttaFehlberg2Integrator.h"
#include "integrators/RungeKuttaFehlberg5Integrator.h"
#include "integrators/UserDefinedIntegrator.h"

#include <algorithm>
#include <utility>

namespace {

// One instantiation per row gives a plain function pointer that fits AlgorithmEntry::create.
template <typename Method> std::unique_ptr<Integrator> Create() {
    return std::make_unique<Method>();
}

} // namespace

AlgorithmRegistry::AlgorithmRegistry(std::vector<AlgorithmEntry> entries)
    : m_entries(std::move(entries)) {}

const AlgorithmRegistry& AlgorithmRegistry::BuiltIn() {
    // Built once, on the first call, and returned by reference on every later call.
    static const AlgorithmRegistry registry({
#define TARNSIM_ALGORITHM(code, enumerator, name, kind, stepRule, type)                            \
    {code, name, StepKind::kind, StepRule::stepRule, &Create<type>},
#include "integrators/IntegrationAlgorithms.def"
#undef TARNSIM_ALGORITHM
    });
    return registry;
}

const AlgorithmEntry* AlgorithmRegistry::Find(int32_t code) const {
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [code](const AlgorithmEntry& e) { return e.code == code; });
    // The pointer refers into m_entries and stays valid as long as the registry does.
    return entry != m_entries.end() ? &*entry : nullptr;
}
