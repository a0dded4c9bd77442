/*
 * Checks that the user-defined, DASSL and Bulirsch–Stoer adapters report their own algorithm code
 * and order zero, and that advancing a bound decay model through them leaves time at zero, the
 * states at their initial values, the right-hand side never evaluated and the stop flag clear.
 */
#include "library_integrators/LibraryModels.h"

#include "integrators/BulirschStoerIntegrator.h"
#include "integrators/DasslIntegrator.h"
#include "integrators/UserDefinedIntegrator.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::Decay;
using testsupport::ModelRig;
using testsupport::Robertson;

TEST(PlaceholderIntegrators, CarryTheirCodeAndLeaveStatesAndTimeAlone) {
    const struct {
        std::unique_ptr<Integrator> integrator;
        IntegrationAlgorithm algorithm;
    } cases[] = {
        {std::make_unique<UserDefinedIntegrator>(), AlgUserDefined},
        {std::make_unique<DasslIntegrator>(), AlgDassl},
        {std::make_unique<BulirschStoerIntegrator>(), AlgBulirschStoer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        EXPECT_EQ(c.integrator->m_algorithm, c.algorithm);
        EXPECT_EQ(c.integrator->m_order, 0);

        ModelRig model(2, 0, Decay);
        model.y0 = {1.0, 2.0};
        ASSERT_TRUE(model.BindSettled(*c.integrator));
        // Three steps of 0.1 would carry a working integrator to t = 0.3; the checks below require
        // t to stay at 0 and the states at 1 and 2.
        model.Advance(0.1, 3);
        EXPECT_EQ(model.t, 0.0);
        EXPECT_EQ(model.y, (std::vector<double>{1.0, 2.0}));
        EXPECT_EQ(model.evaluations, 0);
        EXPECT_FALSE(c.integrator->m_settings.GetStopFlag());
    }
}

} // namespace
