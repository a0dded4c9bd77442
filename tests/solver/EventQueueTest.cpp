/*
 * Checks EventQueue ordering, ownership hand-over, copying and moving, and the copy rules of Event
 * and OdeEvent. Events go into the queue as unique_ptr while the tests keep raw pointers, which
 * stay valid only while the queue still owns the events. Contents walks the queue from
 * GetListStart to IsListEnd so that its order can be compared as a vector.
 */
#include "solver/EventQueue.h"
#include "solver/OdeEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<Event*> Contents(EventQueue<>& queue) {
    std::vector<Event*> events;
    for (auto p = queue.GetListStart(); !queue.IsListEnd(p); ++p)
        events.push_back(queue.GetEvent(p));
    return events;
}

// Adds an event and returns it, owned by the queue.
Event* Add(EventQueue<>& queue, double time, uint32_t id) {
    // The queue takes ownership, so the returned pointer dies with the event when the queue
    // deletes it.
    auto event = std::make_unique<Event>(time, id);
    Event* added = event.get();
    queue.AddEvent(std::move(event));
    return added;
}

TEST(EventQueue, OrdersByTimeThenIdThenInsertion) {
    EventQueue queue;
    Event* late = Add(queue, 2.0, 1);
    Event* earlyHighId = Add(queue, 1.0, 9);
    Event* earlyLowId = Add(queue, 1.0, 3);
    Event* sameAsLowFirst = Add(queue, 1.0, 3);
    Event* first = Add(queue, 0.5, 50);
    // A null event is ignored, so five events are pending.
    queue.AddEvent(nullptr);

    // Times order first, ids break ties, and equal time and id keep insertion order.
    EXPECT_EQ(Contents(queue),
              (std::vector<Event*>{first, earlyLowId, sameAsLowFirst, earlyHighId, late}));
    EXPECT_EQ(queue.GetNumberPendingEvents(), 5u);
    // Given a number, GetEvent looks up by id and returns the first match in queue order, or null
    // for an unknown id.
    EXPECT_EQ(queue.GetEvent(3u), earlyLowId);
    EXPECT_EQ(queue.GetEvent(77u), nullptr);
}

TEST(EventQueue, RemoveHandsOverAndDeleteDestroys) {
    EventQueue queue;
    Event* kept = Add(queue, 1.0, 1);
    Event* second = Add(queue, 2.0, 2);
    Add(queue, 3.0, 3);

    // RemoveEvent hands the event back to the caller; removing the same pointer a second time
    // finds nothing.
    const std::unique_ptr<Event> removed = queue.RemoveEvent(1u);
    EXPECT_EQ(removed.get(), kept);
    EXPECT_EQ(queue.RemoveEvent(kept), nullptr);
    queue.DeleteEvent(second);
    // Deleting an unknown id does nothing.
    queue.DeleteEvent(42u);
    EXPECT_EQ(queue.GetNumberPendingEvents(), 1u);
    EXPECT_EQ(queue.GetEvent(queue.GetListStart())->GetEventId(), 3u);
    queue.DeleteAllEvents();
    EXPECT_TRUE(queue.IsListEnd(queue.GetListStart()));
    EXPECT_EQ(queue.GetEvent(queue.GetListStart()), nullptr);
}

TEST(EventQueue, MoveHandsTheEventsOverAndCopyDuplicatesThem) {
    EventQueue source;
    EventQueue target;
    Event* a = Add(source, 1.0, 1);
    Event* b = Add(target, 0.5, 2);

    // CopyTo merges new copies into the target in time order and leaves the source as it was, so
    // the copy of a is a different object placed after b.
    source.CopyTo(&target);
    EXPECT_EQ(Contents(source), std::vector<Event*>{a});
    const std::vector<Event*> copied = Contents(target);
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0], b);
    EXPECT_NE(copied[1], a);
    EXPECT_EQ(copied[1]->GetEventId(), 1u);

    EventQueue moved;
    // MoveTo hands over the same objects and empties the source.
    target.MoveTo(&moved);
    EXPECT_EQ(target.GetNumberPendingEvents(), 0u);
    EXPECT_EQ(Contents(moved), copied);

    // Copying or moving a queue into itself leaves it as it was.
    moved.CopyTo(&moved);
    moved.MoveTo(&moved);
    EXPECT_EQ(Contents(moved), copied);
}

TEST(Event, CopyHasItsOwnPayloadAndNoTargets) {
    const char data[] = "dose";
    Event original(1.5, 7, data, sizeof data);
    original.SetSerialNumber(3);
    original.SetSourceProcessId(4);
    original.SetTargetProcessIdSet({1, 2});

    // The copy gets its own payload buffer with equal bytes and keeps time, id, serial and source,
    // but not the target set.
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

    // A null payload gives null and size 0, whatever size is passed.
    copy.SetUserData(nullptr, 10);
    EXPECT_EQ(copy.GetUserData(size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(OdeEvent, CopyKeepsSchedulingDataAndCrossingFlag) {
    bool active = false;
    OdeEvent original(0.3, 4, EvtStateRising, -0.5, 1, 1002, &active);
    original.m_crossingDetected = true;
    // The copy keeps the crossing flag that was set on the original.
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
    // For an interval event the last argument becomes m_interval instead of m_activeFlag.
    OdeEvent interval(0.0, 1, EvtInterval, 0.0, 1, 1000, &period);
    EXPECT_EQ(interval.m_interval, &period);
    EXPECT_EQ(interval.m_activeFlag, nullptr);
    EXPECT_FALSE(interval.m_crossingDetected);
}

} // namespace
