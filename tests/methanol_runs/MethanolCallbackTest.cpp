#include "MethanolRunFixture.h"

#include <map>

namespace {

struct Announcement {
    uint32_t registeredFor;
    uint32_t section;
    double t;
};

// Every discrete section's announcements, each section with a registration of
// its own (the user value is the section it was registered for).
class SectionLog {
public:
    explicit SectionLog(uint32_t index) : m_index(index) {
        s_current = this;
        for (uint32_t section = 1000; section <= 1004; ++section)
            TarnAddDiscreteEventCallbackFunction(index, section, section, &OnSection);
    }
    ~SectionLog() {
        for (uint32_t section = 1000; section <= 1004; ++section)
            TarnRemoveDiscreteEventCallbackFunction(m_index, section, section, &OnSection);
        s_current = nullptr;
    }
    SectionLog(const SectionLog&) = delete;
    SectionLog& operator=(const SectionLog&) = delete;

    const std::vector<Announcement>& All() const { return m_announcements; }

    std::vector<double> TimesOf(uint32_t section) const {
        std::vector<double> times;
        for (const Announcement& a : m_announcements) {
            if (a.section == section)
                times.push_back(a.t);
        }
        return times;
    }

private:
    static void OnSection(uint32_t index, uint32_t userData, uint32_t section) {
        s_current->m_announcements.push_back(
            {userData, section, TarnGetDouble(index, TarnGetSymbolIndex("t"))});
    }

    static inline SectionLog* s_current = nullptr;
    uint32_t m_index;
    std::vector<Announcement> m_announcements;
};

// The times at which each watched variable was reported.
class WatchLog {
public:
    explicit WatchLog(uint32_t index) : m_index(index) { s_current = this; }
    ~WatchLog() {
        for (uint32_t var : m_vars)
            TarnRemoveSymbolWatchCallback(m_index, var, var, &OnWatch);
        s_current = nullptr;
    }
    WatchLog(const WatchLog&) = delete;
    WatchLog& operator=(const WatchLog&) = delete;

    void Watch(uint32_t var) {
        m_vars.push_back(var);
        TarnAddSymbolWatchCallback(m_index, var, var, &OnWatch);
    }

    std::vector<double> TimesOf(uint32_t var) const {
        auto it = m_times.find(var);
        return it == m_times.end() ? std::vector<double>{} : it->second;
    }

private:
    static void OnWatch(uint32_t index, uint32_t userData, uint32_t var) {
        EXPECT_EQ(userData, var);
        s_current->m_times[var].push_back(TarnGetDouble(index, TarnGetSymbolIndex("t")));
    }

    static inline WatchLog* s_current = nullptr;
    uint32_t m_index;
    std::vector<uint32_t> m_vars;
    std::map<uint32_t, std::vector<double>> m_times;
};

void ExpectTimes(const std::vector<double>& actual, const std::vector<double>& expected,
                 const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t k = 0; k < actual.size(); ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-9) << what << " #" << k;
}

} // namespace

TEST_F(MethanolRun, DrinkingScenarioAnnouncesEveryDiscreteSection) {
    SetLong("multe", 1);
    Set("drdose", 100.0);
    Set("rest", 2.0);
    Set("work", 10.0);
    const SectionLog log(index);

    TarnStartBlocking(index);
    ASSERT_EQ(Count(ExecError), 0);

    for (const Announcement& a : log.All())
        EXPECT_EQ(a.section, a.registeredFor) << "at t = " << a.t;
    // Drinking times of the first day after the one at t = 0, and the next
    // day's first one at t = 24, where the run ends.
    ExpectTimes(log.TimesOf(1000), {3.0, 5.0, 8.0, 11.0, 15.0, 24.0}, "drinking");
    ExpectTimes(log.TimesOf(1001), {6.0}, "end of exposure");
    // The initial section and the first end of exposure both start a window at 24.
    ExpectTimes(log.TimesOf(1002), {24.0, 24.0}, "start of exposure");
    ExpectTimes(log.TimesOf(1003), {2.0}, "rest");
    ExpectTimes(log.TimesOf(1004), {10.0}, "work");

    // Each bolus is its share of the daily dose; the one at t = 0 came through
    // the stomach's initial condition.
    const double bw = Get("bw");
    const double drp[] = {0.25, 0.1, 0.25, 0.1, 0.25, 0.05};
    double given = 0.0;
    for (double share : drp)
        given += static_cast<double>(static_cast<float>(share)) * 100.0 * bw;
    given += static_cast<double>(static_cast<float>(drp[0])) * 100.0 * bw;
    EXPECT_NEAR(Get("todose"), given, 1e-12);
    EXPECT_EQ(TarnGetLong(index, Var("ids")), 2);
    // The working physiology was the last one switched on.
    EXPECT_DOUBLE_EQ(Get("qc"), std::pow(bw, 0.75) * Get("qcchw"));
    EXPECT_DOUBLE_EQ(Get("fracinh"), Get("fracinw"));
}

TEST_F(MethanolRun, WithoutMultipleExposuresNoDrinkingEventFires) {
    SetLong("multe", 0);
    Set("drdose", 100.0);
    const SectionLog log(index);

    TarnStartBlocking(index);
    ASSERT_EQ(Count(ExecError), 0);

    EXPECT_TRUE(log.TimesOf(1000).empty());
    ExpectTimes(log.TimesOf(1001), {6.0}, "end of exposure");
    ExpectTimes(log.TimesOf(1002), {24.0}, "start of exposure");
    EXPECT_TRUE(log.TimesOf(1003).empty());
    EXPECT_TRUE(log.TimesOf(1004).empty());
    // Only the first bolus, through the stomach's initial condition.
    const double firstShare = static_cast<double>(0.25f);
    EXPECT_NEAR(Get("todose"), firstShare * 100.0 * Get("bw"), 1e-12);
}

TEST_F(MethanolRun, WatchesReportAtEveryOutputWhileTheValueDiffersFromItsRegistration) {
    TarnPreStep(index);
    ASSERT_EQ(Get("cizone"), 1.0);
    WatchLog watches(index);
    watches.Watch(Var("cizone"));
    watches.Watch(Var("t"));
    watches.Watch(Var("bw"));

    TarnContinueBlocking(index);
    ASSERT_DOUBLE_EQ(Get("t"), 24.0);

    // The exposure window closes at 6 and opens again at 24.
    std::vector<double> closed;
    for (int k = 60; k < 240; ++k)
        closed.push_back(0.1 * k);
    ExpectTimes(watches.TimesOf(Var("cizone")), closed, "cizone");
    // Time differs from its registered 0 at every output after the first; at
    // 24 the run has been told to end and makes no more outputs.
    std::vector<double> later;
    for (int k = 1; k < 240; ++k)
        later.push_back(0.1 * k);
    ExpectTimes(watches.TimesOf(Var("t")), later, "t");
    EXPECT_TRUE(watches.TimesOf(Var("bw")).empty());
}
