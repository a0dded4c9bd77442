#pragma once

#include "solver/OdeSolver.h"
#include "support/ModelRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace drivertest {

constexpr uint32_t kInstance = testsupport::ModelRig::kInstance;
constexpr uint32_t kDerivativeSection = testsupport::ModelRig::kDerivativeSection;

// A driver bound to a tiny model of up to four states whose derivative
// section and discrete sections are lambdas set by each test.
class DriverFixture : public ::testing::Test {
protected:
    DriverFixture() {
        model.equations = [this](testsupport::ModelRig&) { derivatives(); };
        model.sections = [this](uint32_t code) { section(code); };
    }

    // Binds the driver the way the runtime does: initial conditions from y0
    // (and z0), the interval settings, the section arguments, initialisation
    // over.
    void Bind(IntegrationAlgorithm algorithm, uint32_t numStates, double cint = 0.1,
              uint32_t nstp = 10, uint32_t numAlgStates = 0) {
        ASSERT_TRUE(solver.Initialize(algorithm, model.System(numStates, numAlgStates)));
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

    testsupport::ModelRig model{4, 4};
    OdeSolver solver;
    double& t = model.t;
    std::vector<double>& y = model.y;
    std::vector<double>& dy = model.dy;
    std::vector<double>& y0 = model.y0;
    std::vector<double>& z = model.z;
    std::vector<double>& r = model.r;
    std::vector<double>& z0 = model.z0;
    std::function<void()> derivatives = [] {};
    std::function<void(uint32_t)> section = [](uint32_t) {};
};

} // namespace drivertest
