// A population's task in the native helper, driven from C++ with the methanol
// model: each subject's course and metrics against a plain run of its values
// made first in the process, doses given as the host gives them, a refused
// dose and a run that fails, each with what the library said.
#include "task.h"
#include "recorder.h"
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimDosing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Capture skips symbols of this type.
constexpr uint32_t kSymbolTypeSystem = 12;

uint32_t Var(const char* name) {
    return TarnGetSymbolIndex(name);
}

void Ignore(uint32_t, uint32_t, TarnTickType) {}
void IgnoreState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState) {}

// The bytes one element of an array takes, as the library copies it: only a
// string's length comes from the variable.
size_t ElementSize(uint32_t datatype, uint32_t elementLength) {
    // Arrays of short, long, float, double and bool use fixed sizes, Raw8 uses 8 bytes, and every
    // other datatype takes the variable's own element length.
    switch (datatype) {
    case TarnDatatypeShort:
        return sizeof(int16_t);
    case TarnDatatypeLong:
        return sizeof(int32_t);
    case TarnDatatypeRaw8:
        return 8;
    case TarnDatatypeFloat:
        return sizeof(float);
    case TarnDatatypeDouble:
        return sizeof(double);
    case TarnDatatypeBool:
        return 1;
    default:
        return elementLength;
    }
}

// Every variable of the runtime's own as the library came up, as the package captures them.
TarnDefaults* Capture(uint32_t index) {
    // Walks symbol indices 1 through TarnGetNumberSymbols(). It skips any symbol whose info or
    // value cannot be read, and any symbol of kSymbolTypeSystem. For example, a 3 × 4 array of
    // doubles gives 8 × 12 = 96 bytes.
    TarnDefaults* defaults =
        tarn_defaults_create(TarnSetSymbolValue, TarnSetRelativeError, TarnSetAbsoluteError);
    for (uint32_t var = 1; var <= TarnGetNumberSymbols(); ++var) {
        TarnSymbolInfo info{};
        uint32_t datatype = 0;
        uint32_t dimensions[6] = {};
        TarnSymbolValue value{};
        if (!TarnGetSymbolInfo(var, &info) || info.symbolType == kSymbolTypeSystem ||
            !TarnGetSymbolValue(index, var, &datatype, &value, dimensions))
            continue;
        size_t size = 0;
        if (info.numDimensions > 0) {
            size = ElementSize(datatype, info.elementLength);
            for (uint32_t d = 0; d < info.numDimensions; ++d)
                size *= info.dimensions[d];
        } else if (datatype == TarnDatatypeString) {
            // A string's size is its length without the terminator; a null string gives 0.
            size = value.stringValue != nullptr ? std::string(value.stringValue).size() : 0;
        }
        // Only arrays and strings pass an address; scalars pass their value alone.
        const bool pointed = info.numDimensions > 0 || datatype == TarnDatatypeString;
        EXPECT_TRUE(tarn_defaults_add(defaults, var, datatype, dimensions, &value,
                                      pointed ? value.address : nullptr, size));
    }
    return defaults;
}

// One course: the recorded times and cvb at each of them.
struct Course {
    std::vector<double> times;
    std::vector<double> cvb;
};

// A target naming one scalar by symbol index and datatype, with all six subscripts zero.
TarnTarget Scalar(const char* name) {
    return {Var(name), TarnGetSymbolDatatype(Var(name)), {0, 0, 0, 0, 0, 0}};
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        TarnInitialize();
        // As the package holds them: for the life of the process.
        static TarnDefaults* const defaults = [] {
            const uint32_t first = TarnCreate();
            TarnDefaults* captured = Capture(first);
            TarnDestroy(first);
            return captured;
        }();
        static TarnRecorder* const recorder =
            tarn_recorder_create(TarnGetSymbolValueIndexed, TarnStop, Ignore, IgnoreState);
        m_defaults = defaults;
        m_recorder = recorder;
        // Function pointers in the order of TarnHost's fields; the task makes, runs and configures
        // instances only through these.
        const TarnHost host = {TarnCreate,
                               TarnDestroy,
                               TarnStartBlocking,
                               TarnSetSymbolValueIndexed,
                               TarnGetSymbolValueIndexed,
                               TarnSetRelativeError,
                               TarnSetAbsoluteError,
                               TarnDoseAdd,
                               TarnAddStatusCallback,
                               TarnAddTickCallbackFunction,
                               TarnAddExecutionStateChangeCallbackFunction};
        m_task = tarn_task_create(&host, m_recorder, m_defaults, Var("t"), 1);
        ASSERT_NE(m_task, nullptr);
        const uint32_t cvb[7] = {Var("cvb"), 0, 0, 0, 0, 0, 0};
        // The shared recorder is prepared for cvb alone on a 0.5 grid, with no earlier rows and
        // NaN as the time already ticked.
        ASSERT_TRUE(tarn_recorder_prepare(m_recorder, Var("t"), cvb, 1, 0.5, 10.0, nullptr, nullptr,
                                          0, NAN));
        m_settings = {Scalar("tstop")};
    }

    void TearDown() override {
        // The task is freed before the library is finalized.
        tarn_task_free(m_task);
        TarnFinalize();
    }

    // A plain run of the instance: the values set, the doses added, cvb on the grid.
    Course Plain(const std::vector<double>& values, const std::vector<TarnDose>& doses) {
        const uint32_t index = TarnCreate();
        // The new instance is set back to the captured values before bw, dose and tstop are set.
        tarn_defaults_restore(m_defaults, index);
        TarnAddTickCallbackFunction(index, 0, tarn_recorder_tick);
        TarnAddExecutionStateChangeCallbackFunction(index, 0, tarn_recorder_state);
        TarnSetDouble(index, Var("bw"), values[0]);
        TarnSetDouble(index, Var("dose"), values[1]);
        TarnSetDouble(index, Var("tstop"), kEnd);
        for (const TarnDose& dose : doses)
            EXPECT_TRUE(TarnDoseAdd(index, &dose));
        // Rewind empties the recorder's rows, so this course starts at row zero.
        tarn_recorder_rewind(m_recorder);
        tarn_recorder_begin(m_recorder, index, 1, TarnForwardNone, 0);
        TarnStartBlocking(index);
        tarn_recorder_end(m_recorder);
        const auto* state = reinterpret_cast<const TarnRunState*>(m_recorder);
        Course course;
        course.times.resize(state->rows);
        course.cvb.resize(state->rows);
        // With one output, the value buffer takes exactly state->rows values, the same count as
        // times.
        tarn_recorder_copy(m_recorder, 0, course.times.data(), course.cvb.data());
        TarnDestroy(index);
        // The recorder is told to forget the instance after it has been destroyed.
        tarn_recorder_forget(m_recorder, index);
        return course;
    }

    // The task's run of subjects (bw, dose each).
    void Run(const std::vector<double>& values, const std::vector<TarnDose>& doses) {
        const TarnTarget parameters[2] = {Scalar("bw"), Scalar("dose")};
        const double settings[1] = {kEnd};
        const TarnTaskPlan plan = {
            parameters, 2, m_settings.data(), settings,     m_settings.size(), nullptr,     nullptr,
            nullptr,    0, doses.data(),      doses.size(), Scalar("cint"),    Var("tstop")};
        // values holds bw and dose pairs, so six values make three subjects.
        const size_t count = values.size() / 2;
        m_subjects.assign(count, TarnSubject{});
        // TarnNumMetrics slots per subject; the tests read three per subject, in the order peak,
        // time of peak, area.
        m_metrics.assign(count * TarnNumMetrics, 0.0);
        ASSERT_TRUE(tarn_task_run(m_task, &plan, values.data(), nullptr, count, m_subjects.data(),
                                  m_metrics.data()));
        // tarn_task_width gives the shared time count; the courses then lie subject after subject
        // in rows of that width.
        m_times.assign(tarn_task_width(m_task), 0.0);
        m_courses.assign(count * m_times.size(), 0.0);
        tarn_task_copy(m_task, m_times.data(), m_courses.data());
    }

    // Subject k's course is the slice from k × width to (k + 1) × width.
    std::vector<double> CourseOf(size_t k) const {
        const auto first = m_courses.begin() + static_cast<std::ptrdiff_t>(k * m_times.size());
        return {first, first + static_cast<std::ptrdiff_t>(m_times.size())};
    }

    static constexpr double kEnd = 6.0;
    TarnDefaults* m_defaults = nullptr;
    TarnRecorder* m_recorder = nullptr;
    TarnTask* m_task = nullptr;
    std::vector<TarnTarget> m_settings;
    std::vector<TarnSubject> m_subjects;
    std::vector<double> m_metrics;
    std::vector<double> m_times;
    std::vector<double> m_courses;
};

// Metrics as the package's tests compute them from a course.
std::vector<double> Metrics(const Course& course) {
    // The peak is the first index of the maximum, because the comparison is strict. The area uses
    // the trapezoid rule. For example, cvb {0, 2, 1} at times {0, 0.5, 1} gives peak 2 at time 0.5
    // and area (1 + 1.5) / 2 = 1.25.
    size_t peak = 0;
    for (size_t k = 1; k < course.cvb.size(); ++k)
        if (course.cvb[k] > course.cvb[peak])
            peak = k;
    double area = 0.0;
    for (size_t k = 1; k < course.cvb.size(); ++k)
        area += (course.cvb[k] + course.cvb[k - 1]) * (course.times[k] - course.times[k - 1]);
    return {course.cvb[peak], course.times[peak], area / 2};
}

class TaskSubjectTest : public TaskTest, public ::testing::WithParamInterface<size_t> {};

// A plain run of subject k is made before the task's run. The task's shared times, subject k's
// course and its three metrics must all equal that run's results exactly.
TEST_P(TaskSubjectTest, ASubjectHasTheBitsOfItsValuesFirstRunInTheProcess) {
    const std::vector<double> values = {0.02, 100.0, 0.03, 50.0, 0.025, 200.0};
    const size_t k = GetParam();
    const Course plain = Plain({values[2 * k], values[2 * k + 1]}, {});
    Run(values, {});
    for (const TarnSubject& subject : m_subjects)
        EXPECT_EQ(subject.status, TarnSubjectCompleted);
    EXPECT_EQ(m_times, plain.times);
    EXPECT_EQ(CourseOf(k), plain.cvb);
    const std::vector<double> metrics(m_metrics.begin() + static_cast<std::ptrdiff_t>(3 * k),
                                      m_metrics.begin() + static_cast<std::ptrdiff_t>(3 * k + 3));
    EXPECT_EQ(metrics, Metrics(plain));
}

INSTANTIATE_TEST_SUITE_P(Subjects, TaskSubjectTest, ::testing::Values(0, 1, 2));

// Two subjects with the same values and the same dose must each match the plain run with the dose.
// The last check shows that the dose changed the course.
TEST_F(TaskTest, DosesReachEverySubjectAsTheyReachAPlainRun) {
    const std::vector<TarnDose> doses = {{Var("stom"), 0, 1.0, 2.0, 0.0, 1.5, 2}};
    const Course plain = Plain({0.02, 0.0}, doses);
    Run({0.02, 0.0, 0.02, 0.0}, doses);
    EXPECT_EQ(CourseOf(0), plain.cvb);
    EXPECT_EQ(CourseOf(1), plain.cvb);
    EXPECT_NE(CourseOf(0), Plain({0.02, 0.0}, {}).cvb);
}

// The first run has a dose the library refuses. That subject gets TarnSubjectDoseRefused and a
// non-empty reason, and no times are recorded. In the second run, subject 0 has a negative bw and
// does not complete: its first metric and first course value are NaN. Subject 1 still matches its
// plain run.
TEST_F(TaskTest, ASubjectThatDoesNotCompleteSaysWhyAndTheOthersGoOn) {
    const std::vector<TarnDose> refused = {{Var("stom"), 0, 1.0, -2.0, 0.0, 0.0, 0}};
    Run({0.02, 100.0}, refused);
    EXPECT_EQ(m_subjects[0].status, TarnSubjectDoseRefused);
    EXPECT_NE(std::string(tarn_task_reason(m_task, 0)), "");
    EXPECT_EQ(m_times.size(), 0u);

    Run({-0.02, 100.0, 0.02, 100.0}, {});
    EXPECT_NE(m_subjects[0].status, TarnSubjectCompleted);
    EXPECT_TRUE(std::isnan(m_metrics[0]) && std::isnan(CourseOf(0)[0]));
    EXPECT_EQ(m_subjects[1].status, TarnSubjectCompleted);
    EXPECT_EQ(CourseOf(1), Plain({0.02, 100.0}, {}).cvb);
}

} // namespace
