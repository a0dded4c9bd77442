/*
 * Tests time events and interval events in the driver: the firing order of events due at one time,
 * events scheduled from inside a section, interval periods that change or are invalid, the
 * coincidence tolerance, traces, registration during initialisation, clearing the queues, events
 * already in the past, and sections that throw. The fixture integrates dy = 1 with RK4 at cint 0.1
 * and nstp 10. Each section call is recorded with its code and time, then handed to onSection if a
 * test set one.
 */
#include "DriverFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace drivertest {
namespace {

class TimeEventTest : public DriverFixture {
protected:
    void SetUp() override {
        derivatives = [this] { dy[0] = 1.0; };
        section = [this](uint32_t code) {
            fired.push_back({code, t});
            if (onSection)
                onSection(code);
        };
        Bind(AlgRungeKutta4, 1, 0.1, 10);
    }

    // The id passed is 0; the queue's own numbering decides the event id, as the clearing test
    // shows.
    void ScheduleAt(double time, uint32_t code, bool* activeFlag = nullptr) {
        solver.AddEvent(0, EvtIndependentVar, time, kInstance, code, activeFlag);
    }

    std::vector<uint32_t> FiredSections() const {
        std::vector<uint32_t> codes;
        for (const auto& f : fired)
            codes.push_back(f.code);
        return codes;
    }

    struct Firing {
        uint32_t code;
        double time;
    };
    std::vector<Firing> fired;
    std::function<void(uint32_t)> onSection;
};

// The two events at 0.5 fire in the order they were scheduled, after the earlier one at 0.3.
TEST_F(TimeEventTest, EventsForOneTimeFireInSchedulingOrderWithArgumentsRestored) {
    bool active = false;
    std::vector<uint32_t> argsDuringSection;
    std::vector<bool> activeDuringSection;
    onSection = [&](uint32_t) {
        argsDuringSection.push_back(solver.m_integrator->m_derivFuncArg1);
        argsDuringSection.push_back(solver.m_integrator->m_derivFuncArg2);
        activeDuringSection.push_back(active);
    };
    ScheduleAt(0.5, 1001);
    ScheduleAt(0.5, 1000, &active);
    ScheduleAt(0.3, 1002);

    while (t < 0.5)
        ASSERT_TRUE(solver.Step());
    EXPECT_EQ(FiredSections(), (std::vector<uint32_t>{1002, 1001, 1000}));
    // During each section the integrator's arguments are 1 and that section's code; afterwards
    // they are the instance and the derivative section again.
    EXPECT_EQ(argsDuringSection, (std::vector<uint32_t>{1, 1002, 1, 1001, 1, 1000}));
    EXPECT_EQ(fired[1].time, 0.5);
    // The flag is raised only for the section that owns it and dropped once it returns.
    EXPECT_EQ(activeDuringSection, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(active);
    EXPECT_EQ(solver.m_integrator->m_derivFuncArg1, kInstance);
    EXPECT_EQ(solver.m_integrator->m_derivFuncArg2, kDerivativeSection);
    EXPECT_EQ(solver.m_timeEvents.GetNumberPendingEvents(), 0u);
}

// An event scheduled for the current time inside a section fires in the same call; one 0.05 later
// becomes the next step target.
TEST_F(TimeEventTest, ASectionSchedulingForNowFiresInTheSameCall) {
    t = 1.0;
    onSection = [this](uint32_t code) {
        if (code == 1000) {
            ScheduleAt(t, 1001);
            ScheduleAt(t + 0.05, 1002);
        }
    };
    ScheduleAt(1.0, 1000);
    EXPECT_TRUE(solver.HandleIndependentVarEvents());
    EXPECT_EQ(FiredSections(), (std::vector<uint32_t>{1000, 1001}));

    ASSERT_TRUE(solver.CalcIntervalEnd());
    EXPECT_EQ(solver.m_stepTarget, 1.05);
    EXPECT_EQ(solver.m_intervalEnd, 1.1);
}

// The period read when the 0.5 firing reschedules is already 1.0, so firings are 0.0, 0.5, 1.5 and
// 2.5.
TEST_F(TimeEventTest, IntervalEventFollowsAChangedPeriod) {
    double period = 0.5;
    onSection = [&](uint32_t) {
        if (std::fabs(t - 0.5) < 1e-9)
            period = 1.0;
    };
    solver.m_commInterval = 0.25;
    solver.AddIntervalEvent(3, kInstance, 1000, &period);
    // Services the firing at t = 0 before any step.
    solver.HandleIndependentVarEvents();
    while (t < 3.0 - 1e-12)
        ASSERT_TRUE(solver.Step());

    ASSERT_EQ(fired.size(), 4u);
    const double expected[] = {0.0, 0.5, 1.5, 2.5};
    for (size_t i = 0; i < fired.size(); ++i)
        EXPECT_DOUBLE_EQ(fired[i].time, expected[i]) << i;
}

// 1e-16 past t falls within the time tolerance and fires now; 1e-12 does not, and becomes the step
// target instead.
TEST_F(TimeEventTest, CoincidenceIsWithinTheTimeTolerance) {
    t = 1.0;
    ScheduleAt(1.0 + 1e-16, 1000);
    ScheduleAt(1.0 + 1e-12, 1001);
    solver.HandleIndependentVarEvents();
    EXPECT_EQ(FiredSections(), std::vector<uint32_t>{1000});

    ASSERT_TRUE(solver.CalcIntervalEnd());
    EXPECT_EQ(solver.m_stepTarget, 1.0 + 1e-12);
    ASSERT_TRUE(solver.Step());
    EXPECT_EQ(FiredSections(), (std::vector<uint32_t>{1000, 1001}));
}

TEST_F(TimeEventTest, TracesNameTheSectionAndTheTime) {
    double period = 1.0;
    t = 2.5;
    ScheduleAt(2.5, 1000);
    solver.AddIntervalEvent(1, kInstance, 1001, &period);
    solver.HandleIndependentVarEvents();
    EXPECT_EQ(solver.m_messages, "Independent variable event number 1000 serviced at 2.500000.\n"
                                 "Interval event number 1001 serviced at 2.500000.\n");

    solver.m_messages.clear();
    // With descriptions off the section still fires, making three in all, but nothing is traced.
    solver.m_settings.SetWriteEventDescription(false);
    ScheduleAt(2.5, 1000);
    solver.HandleIndependentVarEvents();
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_EQ(solver.m_messages, "");
}

// Time, interval and state registrations made during initialisation all leave their queues empty;
// the state one returns false but marks the state events as registered.
TEST_F(TimeEventTest, RegistrationDuringInitialisationIsDropped) {
    double period = 1.0;
    solver.SetInitializationInProgress(true);
    ScheduleAt(0.5, 1000);
    solver.AddIntervalEvent(1, kInstance, 1001, &period);
    EXPECT_FALSE(solver.AddEvent(2, EvtStateRising, -1.0, kInstance, 1002, nullptr));
    solver.SetInitializationInProgress(false);

    EXPECT_EQ(solver.m_timeEvents.GetNumberPendingEvents(), 0u);
    EXPECT_EQ(solver.m_intervalEvents.GetNumberPendingEvents(), 0u);
    EXPECT_EQ(solver.m_stateEventsBefore.GetNumberPendingEvents(), 0u);
    EXPECT_TRUE(solver.m_stateEventsRegistered);

    // Outside any evaluation of a step a state-event value is not recorded.
    solver.AddEvent(2, EvtStateRising, -1.0, kInstance, 1002, nullptr);
    solver.AddEvent(3, EvtInterval, 1.0, kInstance, 1003, nullptr);
    solver.AddEvent(4, static_cast<OdeEventType>(9), 1.0, kInstance, 1004, nullptr);
    EXPECT_EQ(solver.m_stateEventsBefore.GetNumberPendingEvents(), 0u);
    EXPECT_EQ(solver.m_stateEventsAfter.GetNumberPendingEvents(), 0u);
    EXPECT_EQ(solver.m_timeEvents.GetNumberPendingEvents(), 0u);
}

TEST_F(TimeEventTest, ClearingTheQueuesKeepsTheNumbering) {
    double period = 1.0;
    ScheduleAt(0.5, 1000);
    ScheduleAt(0.7, 1001);
    solver.AddIntervalEvent(1, kInstance, 1002, &period);
    // Default events and a null pending entry fill the queues that ClearEventQueues must empty.
    solver.m_stateEventsFar.AddEvent(std::make_unique<OdeEvent>());
    solver.m_stateEventsAfter.AddEvent(std::make_unique<OdeEvent>());
    solver.m_pendingStateEvents.push_back(nullptr);

    solver.ClearEventQueues();
    for (const EventQueue<OdeEvent>* queue :
         {&solver.m_timeEvents, &solver.m_intervalEvents, &solver.m_stateEventsBefore,
          &solver.m_stateEventsAfter, &solver.m_stateEventsFar})
        EXPECT_EQ(queue->GetNumberPendingEvents(), 0u);
    EXPECT_TRUE(solver.m_pendingStateEvents.empty());

    ScheduleAt(0.9, 1003);
    // Three events were numbered before the clear, so the next gets id 3.
    EXPECT_EQ(solver.m_timeEvents.GetEvent(solver.m_timeEvents.GetListStart())->GetEventId(), 3u);
}

TEST_F(TimeEventTest, AnIntervalEventWithoutPeriodIsRefused) {
    // A null period is refused and traced; with nothing queued, HandleIndependentVarEvents returns
    // false.
    solver.AddIntervalEvent(1, kInstance, 1000, nullptr);
    EXPECT_EQ(solver.m_intervalEvents.GetNumberPendingEvents(), 0u);
    EXPECT_EQ(solver.m_messages,
              "Interval event number 1000 ignored: it has no interval variable.\n");
    EXPECT_FALSE(solver.HandleIndependentVarEvents());
    EXPECT_TRUE(fired.empty());
}

// Zero, negative, 1e-300 (printed as 0.000000) and NaN periods all fire once, then remove the
// event with a trace, so servicing cannot loop at one time.
TEST_F(TimeEventTest, AnIntervalThatDoesNotAdvanceEndsTheEventInsteadOfLooping) {
    const struct {
        double period;
        const char* message;
    } cases[] = {
        {0.0, "Interval event number 1000 removed: interval 0.000000 is not positive.\n"},
        {-1.0, "Interval event number 1000 removed: interval -1.000000 is not positive.\n"},
        {1e-300, "Interval event number 1000 removed: interval 0.000000 is not positive.\n"},
        {NAN, "Interval event number 1000 removed: interval nan is not positive.\n"},
    };
    solver.m_settings.SetWriteEventDescription(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        double period = c.period;
        fired.clear();
        solver.m_messages.clear();
        solver.AddIntervalEvent(1, kInstance, 1000, &period);
        EXPECT_TRUE(solver.HandleIndependentVarEvents());
        EXPECT_EQ(fired.size(), 1u);
        EXPECT_EQ(solver.m_intervalEvents.GetNumberPendingEvents(), 0u);
        EXPECT_EQ(solver.m_messages, c.message);
    }
}

// After two steps t is 0.2, so an event due at 0.05 is already behind.
TEST_F(TimeEventTest, AnEventInThePastIsServicedAtOnce) {
    ASSERT_TRUE(solver.Step());
    ASSERT_TRUE(solver.Step());
    ScheduleAt(0.05, 1000);

    // It fires late at 0.2 without stopping, and the call ends there.
    ASSERT_TRUE(solver.Step());
    EXPECT_FALSE(solver.m_settings.GetStopFlag());
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].time, 0.2);
    EXPECT_EQ(t, 0.2);
    EXPECT_TRUE(solver.m_settings.m_commPointReached);
    EXPECT_EQ(
        solver.m_messages,
        "Independent variable event number 1000 due at 0.050000 serviced late at 0.200000.\n");
    ASSERT_TRUE(solver.Step());
    EXPECT_DOUBLE_EQ(t, 0.3);

    // Without ending the interval on events the same call goes on.
    solver.m_settings.SetCommIntOnEvent(false);
    ScheduleAt(0.1, 1001);
    ScheduleAt(t, 1002);
    ASSERT_TRUE(solver.Step());
    EXPECT_EQ(FiredSections(), (std::vector<uint32_t>{1000, 1001, 1002}));
    EXPECT_DOUBLE_EQ(t, 0.4);
}

// An exception from the section propagates, yet the flag is dropped, the event is gone and the
// derivative section is restored.
TEST_F(TimeEventTest, ASectionThatThrowsLeavesNoEventAndNoFlagBehind) {
    bool active = false;
    onSection = [](uint32_t) { throw "section failed"; };
    ScheduleAt(0.0, 1000, &active);
    EXPECT_THROW(solver.HandleIndependentVarEvents(), const char*);
    EXPECT_FALSE(active);
    EXPECT_EQ(solver.m_timeEvents.GetNumberPendingEvents(), 0u);
    EXPECT_EQ(solver.m_integrator->m_derivFuncArg2, kDerivativeSection);
}

} // namespace
} // namespace drivertest
