#include "solver/EventQueue.h"
#include "solver/OdeEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<Event*> Contents(EventQueue& queue) {
    std::vector<Event*> events;
    for (auto p = queue.GetListStart(); !queue.IsListEnd(p); ++p)
        events.push_back(queue.GetEvent(p));
    return events;
}

// Events owned by the test; the queue only links them.
struct OwnedEvents {
    std::vector<std::unique_ptr<Event>> events;
    Event* Make(double time, uint32_t id) {
        events.push_back(std::make_unique<Event>(time, id));
        return events.back().get();
    }
};

TEST(EventQueue, OrdersByTimeThenIdThenInsertion) {
    OwnedEvents owned;
    EventQueue queue;
    Event* late = owned.Make(2.0, 1);
    Event* earlyHighId = owned.Make(1.0, 9);
    Event* earlyLowId = owned.Make(1.0, 3);
    Event* sameAsLowFirst = owned.Make(1.0, 3);
    Event* first = owned.Make(0.5, 50);
    for (Event* e : {late, earlyHighId, earlyLowId, sameAsLowFirst, first})
        queue.AddEvent(e);
    queue.AddEvent(nullptr);

    EXPECT_EQ(Contents(queue),
              (std::vector<Event*>{first, earlyLowId, sameAsLowFirst, earlyHighId, late}));
    EXPECT_EQ(queue.GetNumberPendingEvents(), 5u);
    EXPECT_EQ(queue.GetEvent(3u), earlyLowId);
    EXPECT_EQ(queue.GetEvent(77u), nullptr);
    queue.RemoveAllEvents();
}

TEST(EventQueue, RemoveUnlinksAndDeleteDestroys) {
    EventQueue queue;
    auto kept = std::make_unique<Event>(1.0, 1);
    queue.AddEvent(kept.get());
    queue.AddEvent(new Event(2.0, 2));
    queue.AddEvent(new Event(3.0, 3));

    EXPECT_EQ(queue.RemoveEvent(1u), kept.get());
    queue.DeleteEvent(2u);
    queue.DeleteEvent(42u);
    EXPECT_EQ(queue.GetNumberPendingEvents(), 1u);
    EXPECT_EQ(queue.GetEvent(queue.GetListStart())->GetEventId(), 3u);
    queue.DeleteAllEvents();
    EXPECT_TRUE(queue.IsListEnd(queue.GetListStart()));
    EXPECT_EQ(queue.GetEvent(queue.GetListStart()), nullptr);
}

TEST(EventQueue, MoveAndCopyShareTheSameEvents) {
    OwnedEvents owned;
    EventQueue source;
    EventQueue target;
    Event* a = owned.Make(1.0, 1);
    Event* b = owned.Make(0.5, 2);
    source.AddEvent(a);
    target.AddEvent(b);

    source.CopyTo(&target);
    EXPECT_EQ(Contents(source), std::vector<Event*>{a});
    EXPECT_EQ(Contents(target), (std::vector<Event*>{b, a}));

    EventQueue moved;
    target.MoveTo(&moved);
    EXPECT_EQ(target.GetNumberPendingEvents(), 0u);
    EXPECT_EQ(Contents(moved), (std::vector<Event*>{b, a}));

    // Copying or moving a queue into itself leaves it as it was.
    moved.CopyTo(&moved);
    moved.MoveTo(&moved);
    EXPECT_EQ(Contents(moved), (std::vector<Event*>{b, a}));
    source.RemoveAllEvents();
    moved.RemoveAllEvents();
}

TEST(Event, CopyHasItsOwnPayloadAndNoTargets) {
    const char data[] = "dose";
    Event original(1.5, 7, data, sizeof data);
    original.SetSerialNumber(3);
    original.SetSourceProcessId(4);
    original.SetTargetProcessIdSet({1, 2});

    Event copy(original);
    uint32_t size = 0;
    char* copied = copy.GetUserData(size);
    uint32_t originalSize = 0;
    ASSERT_EQ(size, sizeof data);
    EXPECT_NE(copied, original.GetUserData(originalSize));
    EXPECT_EQ(std::memcmp(copied, data, size), 0);
    EXPECT_EQ(copy.GetTimeStamp(), 1.5);
    EXPECT_EQ(copy.GetEventId(), 7u);
    EXPECT_EQ(copy.GetSerialNumber(), 3u);
    EXPECT_EQ(copy.GetSourceProcessId(), 4u);
    EXPECT_TRUE(copy.GetTargetProcessIdSet().empty());

    copy.SetUserData(nullptr, 10);
    EXPECT_EQ(copy.GetUserData(size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(OdeEvent, CopyKeepsSchedulingDataAndCrossingFlag) {
    bool active = false;
    OdeEvent original(0.3, 4, EvtStateRising, -0.5, 1, 1002, &active);
    original.m_crossingDetected = true;
    OdeEvent copy(&original);
    EXPECT_EQ(copy.GetTimeStamp(), 0.3);
    EXPECT_EQ(copy.GetEventId(), 4u);
    EXPECT_EQ(copy.m_eventType, EvtStateRising);
    EXPECT_EQ(copy.m_value, -0.5);
    EXPECT_EQ(copy.m_derivFuncArg1, 1u);
    EXPECT_EQ(copy.m_derivFuncArg2, 1002u);
    EXPECT_EQ(copy.m_activeFlag, &active);
    EXPECT_EQ(copy.m_interval, nullptr);
    EXPECT_TRUE(copy.m_crossingDetected);

    double period = 0.5;
    OdeEvent interval(0.0, 1, EvtInterval, 0.0, 1, 1000, &period);
    EXPECT_EQ(interval.m_interval, &period);
    EXPECT_EQ(interval.m_activeFlag, nullptr);
    EXPECT_FALSE(interval.m_crossingDetected);
}

} // namespace
