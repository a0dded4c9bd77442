// Host doses on the methanol model: the same as the model's own oral dose,
// and the same as doses the host writes into the stomach between steps.
#include "MethanolRunFixture.h"

#include "tarnsim/TarnSimDosing.h"

#include <string>
#include <vector>

namespace {

// Symbol indices 2 to 35 inclusive are the ODE states, so AllStates returns 35 values: the time at
// position 0, then variable 2 at position 1.
constexpr uint32_t kFirstState = 2;
constexpr uint32_t kLastState = 35;

// The time and every ODE state.
std::vector<double> AllStates(uint32_t index) {
    std::vector<double> states{TarnGetDouble(index, TarnGetSymbolIndex("t"))};
    for (uint32_t var = kFirstState; var <= kLastState; ++var)
        states.push_back(TarnGetDouble(index, var));
    return states;
}

// Every ODE state at every output point.
class StateRecorder {
public:
    explicit StateRecorder(uint32_t index) : m_index(index) {
        s_current = this;
        TarnAddTickCallbackFunction(index, kUserData, &OnTick);
    }
    ~StateRecorder() {
        TarnRemoveTickCallbackFunction(m_index, kUserData, &OnTick);
        s_current = nullptr;
    }
    StateRecorder(const StateRecorder&) = delete;
    StateRecorder& operator=(const StateRecorder&) = delete;

    std::vector<std::vector<double>> rows;

private:
    static constexpr uint32_t kUserData = 0x7200;

    // Only output ticks add a row; s_current points to the single registered recorder, so two
    // recorders must not be alive at once.
    static void OnTick(uint32_t index, uint32_t, TarnTickType type) {
        if (type == TickOutput)
            s_current->rows.push_back(AllStates(index));
    }

    static inline StateRecorder* s_current = nullptr;
    uint32_t m_index;
};

} // namespace

class MethanolDosing : public MethanolRun {
protected:
    // Time must match exactly. Each state may differ by 1e-9 of the larger magnitude plus 1e-15,
    // and that floor lets states that are zero in both runs pass. Position k names variable
    // kFirstState + k - 1, so position 1 is variable 2.
    static void ExpectSameStates(const std::vector<double>& a, const std::vector<double>& b,
                                 const std::string& where) {
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(a[0], b[0]) << where;
        for (size_t k = 1; k < a.size(); ++k) {
            EXPECT_NEAR(a[k], b[k], 1e-9 * std::max(std::fabs(a[k]), std::fabs(b[k])) + 1e-15)
                << TarnGetSymbolName(kFirstState + static_cast<uint32_t>(k) - 1) << " at " << where;
        }
    }

    // With interval 6.0 and repeats 3, the regimen test expects doses at 0, 6, 12 and 18, four in
    // all.
    bool AddStomachDose(double time, double amount, double interval = 0.0, uint32_t repeats = 0) {
        const TarnDose dose{Var("stom"), 0, time, amount, 0.0, interval, repeats};
        return TarnDoseAdd(index, &dose);
    }
};

class OralDoseEquivalence : public MethanolDosing, public ::testing::WithParamInterface<int32_t> {};

TEST_P(OralDoseEquivalence, BolusIntoTheStomachEqualsTheModelsDoseAtEveryOutput) {
    UseAlgorithm(GetParam());
    std::vector<std::vector<double>> model;
    {
        // Scoped so this recorder unregisters and clears s_current before the second recorder is
        // made.
        StateRecorder recorder(index);
        GiveOralDose(100.0);
        TarnStartBlocking(index);
        model = recorder.rows;
    }
    // The model's own dose is turned off, and the same amount, 100 times bw, goes into the stomach
    // as a host bolus at t = 0.
    GiveOralDose(0.0);
    ASSERT_TRUE(AddStomachDose(0.0, 100.0 * Get("bw")));
    StateRecorder recorder(index);
    TarnStartBlocking(index);
    ASSERT_EQ(recorder.rows.size(), model.size());
    // More than 200 outputs keeps the comparison from passing on a run that produced almost
    // nothing.
    ASSERT_GT(model.size(), 200u);
    for (size_t k = 0; k < model.size(); ++k)
        ExpectSameStates(recorder.rows[k], model[k], "output " + std::to_string(k));
    EXPECT_EQ(TarnDoseGetNumberGiven(index), 1u);
}

INSTANTIATE_TEST_SUITE_P(MethanolRuns, OralDoseEquivalence, ::testing::Values(2, 9, 14, 15),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "ialg" + std::to_string(info.param);
                         });

TEST_F(MethanolDosing, RegimenEqualsDosesWrittenBetweenSteps) {
    constexpr double kAmount = 1.5;
    const uint32_t stom = Var("stom");
    const auto isDoseTime = [](double t) {
        for (double time : {0.0, 6.0, 12.0, 18.0}) {
            if (std::fabs(t - time) < 1e-9)
                return true;
        }
        return false;
    };

    std::vector<std::vector<double>> byHand;
    TarnPreStep(index);
    // The first dose is added after TarnPreStep and before the first step, which matches the
    // regimen's dose at t = 0.
    TarnSetDouble(index, stom, TarnGetDouble(index, stom) + kAmount);
    // The 1000-row cap ends the loop even if time stops advancing. Each later dose is added right
    // after the step that lands on 6, 12 or 18.
    while (Get("t") < 24.0 - 1e-9 && byHand.size() < 1000) {
        TarnStep(index);
        if (isDoseTime(Get("t")))
            TarnSetDouble(index, stom, TarnGetDouble(index, stom) + kAmount);
        byHand.push_back(AllStates(index));
    }

    ASSERT_TRUE(AddStomachDose(0.0, kAmount, 6.0, 3));
    std::vector<std::vector<double>> regimen;
    TarnPreStep(index);
    while (Get("t") < 24.0 - 1e-9 && regimen.size() < 1000) {
        TarnStep(index);
        regimen.push_back(AllStates(index));
    }
    ASSERT_EQ(regimen.size(), byHand.size());
    for (size_t k = 0; k < regimen.size(); ++k)
        ExpectSameStates(regimen[k], byHand[k], "step " + std::to_string(k));
    EXPECT_EQ(TarnDoseGetNumberGiven(index), 4u);
}
