/*
 * Tests that IntegratorSettings starts each setting at its default, and that a setting whose
 * pointer cell is null reads that default and ignores writes. It also checks that after Copy two
 * objects share storage, and that SetDefaultValues resets bound cells. The kSettings table drives
 * the first three tests. Each row, built by the SETTING macro, holds function pointers that null
 * the member cell, read through the typed getter and write through the typed setter. Every value
 * travels as a double, so one row type covers double, int32_t and bool settings.
 */
#include "integrators/IntegratorSettings.h"

#include <gtest/gtest.h>

namespace {

// One row per setting: its default (equal to its unbound default), a value
// different from it, and access to its cell through the typed setter/getter.
struct SettingCase {
    const char* name;
    double defaultValue;
    double otherValue;
    // Sets the row's pointer member to nullptr, so the getter falls back to its unbound default
    // and the setter has nowhere to write.
    void (*unbind)(IntegratorSettings&);
    double (*get)(const IntegratorSettings&);
    void (*set)(IntegratorSettings&, double);
};

// #Name stringizes the setting for failure output, and the casts round-trip values through double.
// For example, Algoritm's other value 3 is set as int32_t(3) and read back as 3.0, so EXPECT_EQ
// can compare rows of any type.
#define SETTING(Name, cell, type, def, other)                                                      \
    SettingCase {                                                                                  \
#Name, def, other, [](IntegratorSettings& s) { s.cell = nullptr; },                        \
            [](const IntegratorSettings& s) { return static_cast<double>(s.Get##Name()); },        \
            [](IntegratorSettings& s, double v) { s.Set##Name(static_cast<type>(v)); }       \
    }

// Each default and other value is a small integer, 0/1 for bool, or the same double literal on
// both sides of the comparison. This keeps the double round trip exact for EXPECT_EQ, and each
// row's two values differ so that a write is observable.
const SettingCase kSettings[] = {
    SETTING(CommInterval, m_commInterval, double, 0.1, 0.5),
    SETTING(Algoritm, m_algorithm, int32_t, 5, 3),
    SETTING(StepsPerCint, m_stepsPerCint, int32_t, 10, 4),
    SETTING(MaxStepSize, m_maxStepSize, double, 1.0e9, 2.0),
    SETTING(MinStepSize, m_minStepSize, double, 1.0e-9, 1.0e-3),
    SETTING(MinStepSizeViolation, m_minStepSizeViolation, bool, 0, 1),
    SETTING(StopFlag, m_stopFlag, bool, 0, 1),
    SETTING(NumCommIntsPerOuput, m_numCommIntsPerOutput, int32_t, 1, 7),
    SETTING(CurrIntegrationOrder, m_currIntegrationOrder, int32_t, 0, 3),
    SETTING(ComputeJacobValidity, m_computeJacobValidity, bool, 1, 0),
    SETTING(CurrActualStepSize, m_currActualStepSize, double, 0.0, 0.25),
    SETTING(DoublePrecStates, m_doublePrecStates, bool, 0, 1),
    SETTING(ErrsBasedOnCurrState, m_errsBasedOnCurrState, bool, 0, 1),
    SETTING(ForceExtraDerivEval, m_forceExtraDerivEval, bool, 0, 1),
    SETTING(MaxIntegOrder, m_maxIntegOrder, int32_t, 6, 2),
    SETTING(NoExtraEvals, m_noExtraEvals, bool, 0, 1),
    SETTING(JacobNonlinThresh, m_jacobNonlinThresh, double, 0.2, 0.7),
    SETTING(TwoSidedMatrixEval, m_twoSidedMatrixEval, bool, 0, 1),
    SETTING(WriteEventDescription, m_writeEventDescription, bool, 1, 0),
    SETTING(WriteErrorSummary, m_writeErrorSummary, bool, 1, 0),
    SETTING(WriteNormalData, m_writeNormalData, bool, 0, 1),
    SETTING(WriteExtraData, m_writeExtraData, bool, 0, 1),
    SETTING(NumDebugDumps, m_numDebugDumps, int32_t, 0, 5),
    SETTING(IndVarInitVal, m_indVarInitVal, double, 0.0, -3.5),
    SETTING(CommIntOnEvent, m_commIntOnEvent, bool, 1, 0),
    SETTING(JacUpperBandwidth, m_jacUpperBandwidth, int32_t, -1, 4),
    SETTING(JacLowerBandwidth, m_jacLowerBandwidth, int32_t, -1, 2),
    SETTING(OdepackMethodFlag, m_odepackMethodFlag, int32_t, 222, 121),
    SETTING(ReuseIterationMatrix, m_reuseIterationMatrix, bool, 0, 1),
};

#undef SETTING

TEST(IntegratorSettings, ConstructionGivesEveryDefault) {
    IntegratorSettings settings;
    for (const auto& c : kSettings)
        EXPECT_EQ(c.get(settings), c.defaultValue) << c.name;
    EXPECT_FALSE(settings.m_commPointReached);
}

TEST(IntegratorSettings, NullCellReadsUnboundDefaultAndIgnoresSetter) {
    // A fresh object per row keeps one row's unbound cell from affecting the rows after it.
    for (const auto& c : kSettings) {
        IntegratorSettings settings;
        c.unbind(settings);
        c.set(settings, c.otherValue);
        EXPECT_EQ(c.get(settings), c.defaultValue) << c.name;
        // SetDefaultValues must also cope with the null cell, and the getter must still report the
        // unbound default afterwards.
        settings.SetDefaultValues();
        EXPECT_EQ(c.get(settings), c.defaultValue) << c.name;
    }
}

// Copy(&owner) makes sharer use owner's cells. The test checks both directions: a write through
// sharer is seen by owner, and then a write of the default through owner is seen by sharer.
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
    // Start values differ from the defaults (0.1, 5, false), so the checks below only pass if
    // SetDefaultValues writes into these caller-owned locals through the bound pointers.
    double cint = 7.0;
    int32_t ialg = 13;
    bool stop = true;
    settings.m_commInterval = &cint;
    settings.m_algorithm = &ialg;
    settings.m_stopFlag = &stop;
    settings.m_commPointReached = true;

    settings.SetDefaultValues();

    EXPECT_EQ(cint, 0.1);
    EXPECT_EQ(ialg, 5);
    EXPECT_FALSE(stop);
    EXPECT_FALSE(settings.m_commPointReached);
}

} // namespace
