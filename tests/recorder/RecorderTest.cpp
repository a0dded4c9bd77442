// The Python package's native helper driven from C++ with the methanol model:
// the rows a recorder keeps against every output point a plain tick callback
// sees, across the growth of its buffers, rows carried into a continued run
// and a change of outputs; and the defaults it restores. The Python tests
// check the package's behaviour; these check the helper's own buffers, also
// under AddressSanitizer.
#include "recorder.h"
#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// One variable to record: its name, looked up as a symbol index on every use, and the first
// subscript. Run packs it into seven words for the recorder.
struct Output {
    const char* name;
    uint32_t subscript; // 0 for a scalar
};

// Rows are held column by column: times[r] is row r's time and values[k][r] is output k at that
// row. Both the recorder copy and the Seen callback fill this shape, so ExpectRows can compare
// them directly.
struct Rows {
    std::vector<double> times;
    std::vector<std::vector<double>> values; // one row of values per output
};

// Every output point of a run, as a plain tick callback reads it.
Rows g_seen;
// The outputs Seen reads. Run sets this before each run, and Copy takes its column count from
// here, so a Copy must use the same outputs as the Run before it.
std::vector<Output> g_outputs;

uint32_t Var(const char* name) {
    return TarnGetSymbolIndex(name);
}

// Chooses the float or double getter by the symbol's datatype and widens a float to double. Only
// the first subscript is used; the other five are zero.
double Read(uint32_t index, const Output& output) {
    const uint32_t var = Var(output.name);
    const uint32_t subscripts[6] = {output.subscript, 0, 0, 0, 0, 0};
    if (TarnGetSymbolDatatype(var) == TarnDatatypeFloat)
        return TarnGetFloatIndexed(index, var, subscripts);
    return TarnGetDoubleIndexed(index, var, subscripts);
}

// Keeps an output tick only when its time is strictly later than the last one kept. For example,
// output ticks at 0, 0.25, 0.25 and 0.5 give the times {0, 0.25, 0.5}.
void Seen(uint32_t index, uint32_t, TarnTickType type) {
    const double t = TarnGetDouble(index, Var("t"));
    if (type != TickOutput || (!g_seen.times.empty() && t <= g_seen.times.back()))
        return;
    g_seen.times.push_back(t);
    // Gives one column per current output. Run clears g_seen, so a run with a different number of
    // outputs starts from fresh columns.
    g_seen.values.resize(g_outputs.size());
    for (size_t k = 0; k < g_outputs.size(); ++k)
        g_seen.values[k].push_back(Read(index, g_outputs[k]));
}

// These do nothing; they fill the stop-tick and state slots of tarn_recorder_create.
void Ignore(uint32_t, uint32_t, TarnTickType) {}
void IgnoreState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState) {}

class RecorderTest : public ::testing::Test {
protected:
    // The library is brought up, and a fresh instance made, for each test. The recorder is static,
    // so every test after the first reuses the one created here, across instances and across
    // library finalizations.
    void SetUp() override {
        TarnInitialize();
        m_index = TarnCreate();
        // As the package holds it: for the life of the process.
        static TarnRecorder* const recorder =
            tarn_recorder_create(TarnGetSymbolValueIndexed, TarnStop, Ignore, IgnoreState);
        m_recorder = recorder;
        ASSERT_NE(m_recorder, nullptr);
        // The recorder's tick callback and Seen are both registered on the same instance, so they
        // see the same ticks of the run.
        TarnAddTickCallbackFunction(m_index, 0, tarn_recorder_tick);
        TarnAddTickCallbackFunction(m_index, 0, Seen);
        TarnAddExecutionStateChangeCallbackFunction(m_index, 0, tarn_recorder_state);
    }

    // Only the library is finalized here; the static recorder lives on into the next test.
    void TearDown() override { TarnFinalize(); }

    // A run to tstop recording outputs on the grid of every, after rows to go on from.
    Rows Run(double tstop, double every, const std::vector<Output>& outputs,
             const Rows& before = {}, double ticked = NAN) {
        // Both globals are reset before the run, so Seen records only this run's points, using
        // these outputs.
        g_outputs = outputs;
        g_seen = {};
        // Each output becomes seven words: symbol index, subscript, then five zeros. For example,
        // {"drp", 2} becomes {Var("drp"), 2, 0, 0, 0, 0, 0}.
        std::vector<uint32_t> packed;
        for (const Output& output : outputs)
            packed.insert(packed.end(), {Var(output.name), output.subscript, 0, 0, 0, 0, 0});
        // Rows to continue from are turned from columns into rows. For example, before = {{-2,
        // -1}, {{1, 2}, {3, 4}}} gives byRow {1, 3, 2, 4}.
        std::vector<double> byRow;
        for (size_t r = 0; r < before.times.size(); ++r)
            for (const std::vector<double>& column : before.values)
                byRow.push_back(column[r]);
        TarnSetDouble(m_index, Var("tstop"), tstop);
        EXPECT_TRUE(tarn_recorder_prepare(m_recorder, Var("t"), packed.data(), outputs.size(),
                                          every, 10.0, before.times.data(), byRow.data(),
                                          before.times.size(), ticked));
        // The blocking run is bracketed by begin and end, and the rows are read only after end.
        tarn_recorder_begin(m_recorder, m_index, 1, TarnForwardNone, 0);
        TarnStartBlocking(m_index);
        tarn_recorder_end(m_recorder);
        // The recorder pointer is read as a TarnRunState to check its failure flags.
        const auto* state = reinterpret_cast<const TarnRunState*>(m_recorder);
        EXPECT_FALSE(state->failed || state->outOfMemory);
        // Copy(0) returns every row, including any rows carried in from `before`.
        return Copy(0);
    }

    // Copies rows first..rows-1 into one column-major buffer of rows × outputs, then splits it
    // into one vector per output. For example, 3 rows and 2 outputs put output 0 in columns[0..2]
    // and output 1 in columns[3..5].
    Rows Copy(size_t first) {
        const auto* state = reinterpret_cast<const TarnRunState*>(m_recorder);
        const size_t rows = state->rows - first;
        Rows copied;
        copied.times.resize(rows);
        std::vector<double> columns(rows * g_outputs.size());
        tarn_recorder_copy(m_recorder, first, copied.times.data(), columns.data());
        for (size_t k = 0; k < g_outputs.size(); ++k)
            copied.values.emplace_back(columns.begin() + k * rows,
                                       columns.begin() + (k + 1) * rows);
        return copied;
    }

    uint32_t m_index = 0;
    TarnRecorder* m_recorder = nullptr;
};

// The rows at the times given, from every output point seen.
Rows SeenAt(const std::vector<double>& times) {
    Rows rows;
    rows.times = times;
    rows.values.resize(g_seen.values.size());
    // Each requested time is found by a linear search for a seen time within 1e-9. A time with no
    // match fails the test and adds no values, so the columns then end up shorter than times.
    for (double t : times) {
        size_t k = 0;
        while (k < g_seen.times.size() && std::fabs(g_seen.times[k] - t) > 1e-9)
            ++k;
        EXPECT_LT(k, g_seen.times.size()) << "no output point at " << t;
        for (size_t j = 0; j < rows.values.size() && k < g_seen.times.size(); ++j)
            rows.values[j].push_back(g_seen.values[j][k]);
    }
    return rows;
}

// vector<double> equality is exact, so the recorder must store exactly the values the callback
// read.
void ExpectRows(const Rows& actual, const Rows& expected) {
    EXPECT_EQ(actual.times, expected.times);
    EXPECT_EQ(actual.values, expected.values);
}

// One grid to run: stop time, grid spacing, and the times whose rows are expected.
struct GridCase {
    const char* name;
    double tstop;
    double every;
    std::vector<double> times; // empty: every output point
};

class RecorderGridTest : public RecorderTest, public ::testing::WithParamInterface<GridCase> {};

// The dose is set to 100 so the outputs change over the run. The recorder's rows must equal the
// callback's rows at the expected times.
TEST_P(RecorderGridTest, RowsLieOnTheGridAndTheRunEndsOnItsLastPoint) {
    const GridCase& c = GetParam();
    TarnSetDouble(m_index, Var("dose"), 100.0);
    const Rows rows = Run(c.tstop, c.every, {{"cvb", 0}, {"drp", 2}, {"amet", 0}});
    ExpectRows(rows, SeenAt(c.times.empty() ? g_seen.times : c.times));
}

// For quarters, rows are expected only at 0, 0.5 and 1. For off_grid_end, 1.0 is kept even though
// it is not a multiple of 0.3, because the run ends there. every_point uses spacing 0, and its
// empty list means every point Seen kept.
INSTANTIATE_TEST_SUITE_P(Grids, RecorderGridTest,
                         ::testing::Values(GridCase{"quarters", 1.0, 0.25, {0.0, 0.5, 1.0}},
                                           GridCase{
                                               "off_grid_end", 1.0, 0.3, {0.0, 0.3, 0.6, 0.9, 1.0}},
                                           // More rows than the buffers first hold.
                                           GridCase{"every_point", 30.0, 0.0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two rows at times -2 and -1 are carried in, and the run is told it has ticked up to 0.55. So the
// new rows are only the output points from 0.6 to 1.0, and they follow the carried rows.
TEST_F(RecorderTest, AContinuedRunKeepsTheRowsBeforeItAndSkipsPointsUpToItsLatest) {
    const std::vector<Output> outputs = {{"cvb", 0}, {"amet", 0}};
    // Times {-2, -1}; the cvb column is {1, 2} and the amet column is {3, 4}.
    const Rows before = {{-2.0, -1.0}, {{1.0, 2.0}, {3.0, 4.0}}};
    Run(1.0, 0.0, outputs, before, 0.55);
    const std::vector<double> later = {0.6, 0.7, 0.8, 0.9, 1.0};
    const Rows expected = SeenAt(later);
    ExpectRows(Copy(2), expected);
    Rows whole = before;
    whole.times.insert(whole.times.end(), expected.times.begin(), expected.times.end());
    for (size_t k = 0; k < outputs.size(); ++k)
        whole.values[k].insert(whole.values[k].end(), expected.values[k].begin(),
                               expected.values[k].end());
    ExpectRows(Copy(0), whole);
}

// The same recorder is prepared three times, with one, three and then no outputs. The last run
// should yield times only.
TEST_F(RecorderTest, OutputsMayChangeFromRunToRun) {
    for (const std::vector<Output>& outputs :
         {std::vector<Output>{{"cvb", 0}}, std::vector<Output>{{"cvb", 0}, {"drp", 2}, {"cl", 0}},
          std::vector<Output>{}}) {
        const Rows rows = Run(30.0, 0.0, outputs);
        ExpectRows(rows, SeenAt(g_seen.times));
    }
}

// Registers the current values of dose, one drp element, one mdrinkp element and stom's
// tolerances. It then changes each of them and checks that restore brings back the registered
// values.
TEST_F(RecorderTest, DefaultsComeBackWithArraysAndTolerances) {
    // Static, so this defaults object is made once per process.
    static TarnDefaults* const defaults =
        tarn_defaults_create(TarnSetSymbolValue, TarnSetRelativeError, TarnSetAbsoluteError);
    ASSERT_NE(defaults, nullptr);
    const uint32_t stom = Var("stom");
    for (const char* name : {"dose", "drp", "mdrinkp"}) {
        uint32_t datatype = 0;
        uint32_t dimensions[6] = {};
        TarnSymbolValue value{};
        ASSERT_TRUE(TarnGetSymbolValue(m_index, Var(name), &datatype, &value, dimensions));
        // The byte size is dimensions[0] elements of 4 or 8 bytes. When dimensions[0] is 0 the
        // size is 0 and no array address is passed.
        const size_t size = dimensions[0] * (datatype == TarnDatatypeFloat ? 4 : 8);
        ASSERT_TRUE(tarn_defaults_add(defaults, Var(name), datatype, dimensions, &value,
                                      size > 0 ? value.address : nullptr, size));
    }
    ASSERT_TRUE(tarn_defaults_tolerance(defaults, stom, TarnGetRelativeError(0, stom),
                                        TarnGetAbsoluteError(0, stom)));
    // Subscript 2 of drp and 98 of mdrinkp are the elements checked after restore.
    const std::vector<Output> elements = {{"dose", 0}, {"drp", 2}, {"mdrinkp", 98}};
    std::vector<double> before;
    for (const Output& element : elements)
        before.push_back(Read(m_index, element));
    const double relative = TarnGetRelativeError(0, stom);

    const uint32_t second[6] = {2, 0, 0, 0, 0, 0};
    const uint32_t last[6] = {98, 0, 0, 0, 0, 0};
    // Each value is moved by 1 so that it differs from the registered one; drp is set through the
    // float setter.
    TarnSetDouble(m_index, Var("dose"), 1.0 + before[0]);
    TarnSetFloatIndexed(m_index, Var("drp"), 1.0f + static_cast<float>(before[1]), second);
    TarnSetDoubleIndexed(m_index, Var("mdrinkp"), 1.0 + before[2], last);
    // The relative tolerance is doubled so that restore has something to undo.
    TarnSetRelativeError(m_index, stom, relative * 2.0);
    tarn_defaults_restore(defaults, m_index);

    for (size_t k = 0; k < elements.size(); ++k)
        EXPECT_EQ(Read(m_index, elements[k]), before[k]) << elements[k].name;
    EXPECT_EQ(TarnGetRelativeError(0, stom), relative);
}

} // namespace
