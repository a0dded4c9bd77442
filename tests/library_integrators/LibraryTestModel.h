#pragma once

#include "integrators/Integrator.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace libtest {

// A small model driven directly through an integrator, as the driver would
// drive it. The derivative section takes no context, so the model last bound
// is reached through one pointer.
struct LibraryTestModel {
    using Rhs = void (*)(LibraryTestModel&);

    LibraryTestModel(Rhs rhsFunction, std::vector<double> initial, uint32_t numAlg = 0)
        : rhs(rhsFunction), y(initial.size(), 0.0), dy(initial.size(), 0.0), ic(initial),
          z(numAlg, 0.0), r(numAlg, 0.0), zic(numAlg, 0.0) {}
    ~LibraryTestModel() {
        if (Active() == this)
            Active() = nullptr;
    }
    LibraryTestModel(const LibraryTestModel&) = delete;
    LibraryTestModel& operator=(const LibraryTestModel&) = delete;

    // Binds the integrator to this model's vectors, loads the initial
    // conditions and leaves initialisation, as the driver does before a run.
    bool Bind(Integrator& target) {
        Active() = this;
        integrator = &target;
        const bool ok = target.Initialize(&t, static_cast<uint32_t>(y.size()), y.data(), dy.data(),
                                          ic.data(), static_cast<uint32_t>(z.size()), z.data(),
                                          r.data(), zic.data(), &Section);
        target.CopyInitCondsToStates();
        // The run's initial section settles the algebraic states, which also
        // gives their solver its scales and Jacobian.
        if (!z.empty())
            target.CalculateAlgebraicStates();
        target.m_initializationInProgress = false;
        return ok;
    }

    // Takes `steps` driver steps of size h.
    void Run(double h, int steps) {
        for (int i = 0; i < steps; ++i) {
            integrator->m_stepSize = h;
            integrator->Step();
        }
    }

    // Steps to `end` as the driver does: the method's own proposal, spread
    // evenly over what is left. False once the method raised the stop flag.
    bool RunTo(double end, double& proposal) {
        while (t < end) {
            const double left = end - t;
            const double steps = std::trunc(left / proposal + 0.999999);
            integrator->m_stepSize = steps < 1.0 ? left : left / steps;
            integrator->Step();
            if (integrator->m_stepSizeChosen)
                proposal = integrator->m_stepSize;
            if (integrator->m_settings.GetStopFlag())
                return false;
        }
        return true;
    }

    static void Section(uint32_t, uint32_t) {
        LibraryTestModel* model = Active();
        ++model->evaluations;
        model->rhs(*model);
    }

    static LibraryTestModel*& Active() {
        static LibraryTestModel* active = nullptr;
        return active;
    }

    Rhs rhs;
    double t = 0.0;
    std::vector<double> y, dy, ic;
    std::vector<double> z, r, zic;
    int evaluations = 0;
    Integrator* integrator = nullptr;
};

// y_i' = -(i + 1) y_i: every state decays at its own rate.
inline void Decay(LibraryTestModel& m) {
    for (size_t i = 0; i < m.y.size(); ++i)
        m.dy[i] = -static_cast<double>(i + 1) * m.y[i];
}

// Robertson's stiff chemical kinetics.
inline void Robertson(LibraryTestModel& m) {
    const double* y = m.y.data();
    m.dy[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2];
    m.dy[2] = 3.0e7 * y[1] * y[1];
    m.dy[1] = -m.dy[0] - m.dy[2];
}

} // namespace libtest
