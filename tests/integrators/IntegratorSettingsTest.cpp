#include "integrators/IntegratorSettings.h"

#include <gtest/gtest.h>

namespace {

// One row per setting: its default (equal to its unbound default), a value
// different from it, and access to its cell through the typed setter/getter.
struct SettingCase {
    const char* name;
    double defaultValue;
    double otherValue;
    void (*unbind)(IntegratorSettings&);
    double (*get)(const IntegratorSettings&);
    void (*set)(IntegratorSettings&, double);
};

#define SETTING(Name, cell, type, def, other)                                                        \
    SettingCase {                                                                                    \
#Name, def, other, [](IntegratorSettings& s) { s.m_cells.cell = nullptr; },                        \
            [](const IntegratorSettings& s) { return static_cast<double>(s.Get##Name()); },        \
            [](IntegratorSettings& s, double v) { s.Set##Name(static_cast<type>(v)); } \
    }

const SettingCase kSettings[] = {
    SETTING(CommInterval, commInterval, double, 0.1, 0.5),
    SETTING(Algoritm, algorithm, int32_t, 5, 3),
    SETTING(StepsPerCint, stepsPerCint, int32_t, 10, 4),
    SETTING(MaxStepSize, maxStepSize, double, 1.0e9, 2.0),
    SETTING(MinStepSize, minStepSize, double, 1.0e-9, 1.0e-3),
    SETTING(MinStepSizeViolation, minStepSizeViolation, bool, 0, 1),
    SETTING(StopFlag, stopFlag, bool, 0, 1),
    SETTING(NumCommIntsPerOuput, numCommIntsPerOutput, int32_t, 1, 7),
    SETTING(CurrIntegrationOrder, currIntegrationOrder, int32_t, 0, 3),
    SETTING(ComputeJacobValidity, computeJacobValidity, bool, 1, 0),
    SETTING(CurrActualStepSize, currActualStepSize, double, 0.0, 0.25),
    SETTING(DoublePrecStates, doublePrecStates, bool, 0, 1),
    SETTING(ErrsBasedOnCurrState, errsBasedOnCurrState, bool, 0, 1),
    SETTING(ForceExtraDerivEval, forceExtraDerivEval, bool, 0, 1),
    SETTING(MaxIntegOrder, maxIntegOrder, int32_t, 6, 2),
    SETTING(NoExtraEvals, noExtraEvals, bool, 0, 1),
    SETTING(JacobNonlinThresh, jacobNonlinThresh, double, 0.2, 0.7),
    SETTING(TwoSidedMatrixEval, twoSidedMatrixEval, bool, 0, 1),
    SETTING(WriteEventDescription, writeEventDescription, bool, 1, 0),
    SETTING(WriteErrorSummary, writeErrorSummary, bool, 1, 0),
    SETTING(WriteNormalData, writeNormalData, bool, 0, 1),
    SETTING(WriteExtraData, writeExtraData, bool, 0, 1),
    SETTING(NumDebugDumps, numDebugDumps, int32_t, 0, 5),
    SETTING(IndVarInitVal, indVarInitVal, double, 0.0, -3.5),
    SETTING(CommIntOnEvent, commIntOnEvent, bool, 1, 0),
    SETTING(JacUpperBandwidth, jacUpperBandwidth, int32_t, -1, 4),
    SETTING(JacLowerBandwidth, jacLowerBandwidth, int32_t, -1, 2),
    SETTING(OdepackMethodFlag, odepackMethodFlag, int32_t, 222, 121),
    SETTING(ReuseIterationMatrix, reuseIterationMatrix, bool, 0, 1),
};

#undef SETTING

TEST(IntegratorSettings, ConstructionGivesEveryDefault) {
    IntegratorSettings settings;
    for (const auto& c : kSettings)
        EXPECT_EQ(c.get(settings), c.defaultValue) << c.name;
    EXPECT_FALSE(settings.m_commPointReached);
}

TEST(IntegratorSettings, NullCellReadsUnboundDefaultAndIgnoresSetter) {
    for (const auto& c : kSettings) {
        IntegratorSettings settings;
        c.unbind(settings);
        c.set(settings, c.otherValue);
        EXPECT_EQ(c.get(settings), c.defaultValue) << c.name;
        settings.SetDefaultValues();
        EXPECT_EQ(c.get(settings), c.defaultValue) << c.name;
    }
}

TEST(IntegratorSettings, CopySharesStorageBothWays) {
    for (const auto& c : kSettings) {
        IntegratorSettings owner;
        IntegratorSettings sharer;
        sharer.Copy(&owner);
        c.set(sharer, c.otherValue);
        EXPECT_EQ(c.get(owner), c.otherValue) << c.name;
        c.set(owner, c.defaultValue);
        EXPECT_EQ(c.get(sharer), c.defaultValue) << c.name;
    }
}

TEST(IntegratorSettings, SetDefaultValuesWritesThroughBoundCellsAndClearsMarker) {
    IntegratorSettings settings;
    double cint = 7.0;
    int32_t ialg = 13;
    bool stop = true;
    settings.m_cells.commInterval = &cint;
    settings.m_cells.algorithm = &ialg;
    settings.m_cells.stopFlag = &stop;
    settings.m_commPointReached = true;

    settings.SetDefaultValues();

    EXPECT_EQ(cint, 0.1);
    EXPECT_EQ(ialg, 5);
    EXPECT_FALSE(stop);
    EXPECT_FALSE(settings.m_commPointReached);
}

} // namespace
