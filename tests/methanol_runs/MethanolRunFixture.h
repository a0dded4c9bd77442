#pragma once

#include "tarnsim/TarnSimAPI.h"

#include "support/RunRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// The methanol library initialised with one instance whose execution states,
// ticks and status messages are recorded, and helpers to configure and read
// the model by name.
class MethanolRun : public ::testing::Test {
protected:
    static constexpr uint32_t kFirstState = 2;
    static constexpr uint32_t kLastState = 35;

    void SetUp() override {
        TarnInitialize();
        index = TarnCreate();
        ASSERT_EQ(index, 1u);
        recorder = std::make_unique<RunRecorder>(index);
    }

    // The model's storage outlives the library's instances, so what a test
    // changed is put back for the tests that run after it in this process.
    void TearDown() override {
        recorder.reset();
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            TarnSetSymbolValue(index, it->var, it->datatype, it->value, it->dimensions);
        if (m_tolerancesChanged)
            SetStateTolerances(kDefaultTolerance, kDefaultTolerance);
        TarnFinalize();
    }

    static uint32_t Var(const char* name) {
        const uint32_t var = TarnGetSymbolIndex(name);
        EXPECT_NE(var, 0u) << name;
        return var;
    }

    double Get(const char* name) const { return TarnGetDouble(index, Var(name)); }
    void Set(const char* name, double value) {
        Save(Var(name));
        TarnSetDouble(index, Var(name), value);
    }
    void SetLong(const char* name, int32_t value) {
        Save(Var(name));
        TarnSetLong(index, Var(name), value);
    }

    void UseAlgorithm(int32_t ialg, int32_t nstp = 10) {
        SetLong("ialg", ialg);
        SetLong("nstp", nstp);
    }

    // Tolerances of every ODE state; they take effect when a run initialises.
    void SetStateTolerances(double relative, double absolute) {
        m_tolerancesChanged = true;
        for (uint32_t var = kFirstState; var <= kLastState; ++var) {
            TarnSetRelativeError(index, var, relative);
            TarnSetAbsoluteError(index, var, absolute);
        }
    }

    // An oral bolus taken at t = 0.
    void GiveOralDose(double mgPerKg) { Set("dose", mgPerKg); }

    int Count(TarnExecutionState state) const {
        const std::vector<std::string> states = recorder->States();
        return static_cast<int>(std::count(states.begin(), states.end(), std::to_string(state)));
    }

    bool AnyMessageContains(const std::string& text) const {
        for (const std::string& m : recorder->Messages()) {
            if (m.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    static bool RelativelyNear(double a, double b, double tolerance) {
        return std::fabs(a - b) <= tolerance * std::max(std::fabs(a), std::fabs(b));
    }

    uint32_t index = 0;
    std::unique_ptr<RunRecorder> recorder;

private:
    static constexpr double kDefaultTolerance = 1e-4;

    struct SavedValue {
        uint32_t var;
        uint32_t datatype;
        TarnSymbolValue value;
        uint32_t dimensions[6];
    };

    void Save(uint32_t var) {
        SavedValue saved{var, 0, {}, {}};
        if (TarnGetSymbolValue(index, var, &saved.datatype, &saved.value, saved.dimensions))
            m_saved.push_back(saved);
    }

    std::vector<SavedValue> m_saved;
    bool m_tolerancesChanged = false;
};

// The times of every output tick of the instance, read on whatever thread
// ticks. One recorder at a time: the tick callback has only a number to find it
// by.
class TickTimes {
public:
    explicit TickTimes(uint32_t index) : m_index(index) {
        s_current = this;
        TarnAddTickCallbackFunction(index, kUserData, &OnTick);
    }
    ~TickTimes() {
        TarnRemoveTickCallbackFunction(m_index, kUserData, &OnTick);
        s_current = nullptr;
    }
    TickTimes(const TickTimes&) = delete;
    TickTimes& operator=(const TickTimes&) = delete;

    const std::vector<double>& Times() const { return m_times; }

    // The output times without the repeats that a run's final tick and a
    // continuation's first output make.
    std::vector<double> DistinctTimes() const {
        std::vector<double> distinct;
        for (double t : m_times) {
            if (distinct.empty() || std::fabs(t - distinct.back()) > 1e-9)
                distinct.push_back(t);
        }
        return distinct;
    }

private:
    static constexpr uint32_t kUserData = 0x7100;

    static void OnTick(uint32_t index, uint32_t, TarnTickType type) {
        if (type == TickOutput)
            s_current->m_times.push_back(TarnGetDouble(index, TarnGetSymbolIndex("t")));
    }

    static inline TickTimes* s_current = nullptr;
    uint32_t m_index;
    std::vector<double> m_times;
};
