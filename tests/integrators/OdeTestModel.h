#pragma once

#include "integrators/Integrator.h"

#include <cstdint>
#include <vector>

namespace testode {

// A small model for driving integrators directly. The derivative section the
// integrator calls takes no context, so the model last bound is reached
// through one global; the right-hand side is a plain function of the model.
struct OdeTestModel {
    using Rhs = void (*)(OdeTestModel&);

    OdeTestModel(Rhs rhsFunction, uint32_t numOde, uint32_t numAlg = 0)
        : rhs(rhsFunction), y(numOde, 0.0), dy(numOde, 0.0), ic(numOde, 0.0), z(numAlg, 0.0),
          r(numAlg, 0.0), zic(numAlg, 0.0) {}
    ~OdeTestModel() {
        if (Active() == this)
            Active() = nullptr;
    }

    // Initialises the integrator on this model's vectors and loads the initial
    // conditions; the integrator is left outside initialisation.
    bool Bind(Integrator& target) {
        Active() = this;
        integrator = &target;
        const bool ok = target.Initialize(&t, static_cast<uint32_t>(y.size()), y.data(), dy.data(),
                                          ic.data(), static_cast<uint32_t>(z.size()), z.data(),
                                          r.data(), zic.data(), &Section);
        target.CopyInitCondsToStates();
        target.m_initializationInProgress = false;
        return ok;
    }

    static void Section(uint32_t, uint32_t) {
        OdeTestModel* model = Active();
        ++model->evaluations;
        if (model->integrator != nullptr && model->integrator->m_firstEvalInStep)
            ++model->firstEvaluations;
        if (model->integrator != nullptr && model->integrator->m_inJacobianEval)
            ++model->jacobianEvaluations;
        model->rhs(*model);
    }

    static OdeTestModel*& Active() {
        static OdeTestModel* active = nullptr;
        return active;
    }

    Rhs rhs;
    double t = 0.0;
    std::vector<double> y, dy, ic;
    std::vector<double> z, r, zic;
    int evaluations = 0;
    int firstEvaluations = 0;
    int jacobianEvaluations = 0;
    Integrator* integrator = nullptr;
};

// y' = y
inline void Growth(OdeTestModel& m) {
    for (size_t i = 0; i < m.y.size(); ++i)
        m.dy[i] = m.y[i];
}

} // namespace testode
