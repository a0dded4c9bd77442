#pragma once

#include "solver/OdeSolver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

namespace drivertest {

constexpr uint32_t kInstance = 1;
constexpr uint32_t kDerivativeSection = 500;

// A driver bound to a tiny model of up to four states whose derivative
// section and discrete sections are lambdas set by each test.
class DriverFixture : public ::testing::Test {
protected:
    DriverFixture() { s_current = this; }
    ~DriverFixture() override { s_current = nullptr; }

    static void ModelEntry(uint32_t, uint32_t code) {
        if (code == kDerivativeSection)
            s_current->derivatives();
        else
            s_current->section(code);
    }

    // Binds the driver the way the runtime does: initial conditions from y0
    // (and z0), the interval settings, the section arguments, initialisation
    // over.
    void Bind(IntegrationAlgorithm algorithm, uint32_t numStates, double cint = 0.1,
              uint32_t nstp = 10, uint32_t numAlgStates = 0) {
        const bool algebraic = numAlgStates > 0;
        ASSERT_TRUE(solver.Initialize(
            algorithm, &t, numStates, y.data(), dy.data(), y0.data(), numAlgStates,
            algebraic ? z.data() : nullptr, algebraic ? r.data() : nullptr,
            algebraic ? z0.data() : nullptr, 0, nullptr, nullptr, nullptr, &ModelEntry));
        Configure(cint, nstp);
    }

    void Configure(double cint, uint32_t nstp) {
        solver.m_commInterval = cint;
        solver.m_stepsPerCommInterval = nstp;
        solver.m_maxStepSize = 1.0e9;
        solver.m_minStepSize = 1.0e-9;
        solver.SetInitializationInProgress(false);
        solver.SetDerivFuncArg1(kInstance);
        solver.SetDerivFuncArg2(kDerivativeSection);
    }

    // One evaluation during initialisation, as the runtime makes it, so that
    // the state events the model reports are known before the first step.
    void RegisterStateEvents() {
        solver.SetInitializationInProgress(true);
        solver.m_integrator->CalculateDerivatives();
        solver.SetInitializationInProgress(false);
    }

    bool InPostStepEvaluation() const { return solver.m_integrator->m_postStepEval; }

    OdeSolver solver;
    double t = 0.0;
    std::array<double, 4> y{};
    std::array<double, 4> dy{};
    std::array<double, 4> y0{};
    std::array<double, 4> z{};
    std::array<double, 4> r{};
    std::array<double, 4> z0{};
    std::function<void()> derivatives = [] {};
    std::function<void(uint32_t)> section = [](uint32_t) {};

private:
    static inline DriverFixture* s_current = nullptr;
};

} // namespace drivertest
