/*
 * Tests how a runtime instance calls its registered status, execution-state, discrete-event and
 * symbol-watch callbacks. Each callback adds its user data and a text to one shared list. SetUp
 * empties that list and also removes the fixture's own recorder, which is registered under user
 * data 0, so each test sees only the calls it set up. Several callbacks remove registrations,
 * change the execution state or destroy the instance while they are being called. The expected
 * call lists fix which registrations still run in that same notification and in what order.
 */
#include "runtime/RuntimeFixture.h"
#include "runtime/TarnSimRuntime.h"

using namespace tinymodel;

namespace {

TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}

struct Call {
    uint32_t userData;
    std::string what;
};

std::vector<Call>& calls() {
    // A function-local static outlives every test, so CallbackTest::SetUp must clear it before
    // each one.
    static std::vector<Call> list;
    return list;
}

void Status(uint32_t, uint32_t userData, const char* text) {
    calls().push_back({userData, text});
}

// The null function removes this registration by its user data alone: the next test relies on it
// never being called a second time.
void RemovingStatus(uint32_t index, uint32_t userData, const char* text) {
    calls().push_back({userData, text});
    TarnRemoveStatusCallback(index, userData, nullptr);
}

// Removes the registration that follows it in the list.
void RemovingNext(uint32_t index, uint32_t userData, const char* text) {
    calls().push_back({userData, text});
    TarnRemoveStatusCallback(index, userData + 1, nullptr);
}

void StateChange(uint32_t, uint32_t userData, TarnExecutionState oldState,
                 TarnExecutionState newState) {
    // The text is the two state numbers joined by '>', for example "0>1" for a change from state 0
    // to state 1.
    calls().push_back({userData, std::to_string(oldState) + ">" + std::to_string(newState)});
}

// Changes the state itself when told of the start.
void ContinuingOnStart(uint32_t index, uint32_t userData, TarnExecutionState oldState,
                       TarnExecutionState newState) {
    StateChange(index, userData, oldState, newState);
    if (newState == ExecStarted)
        Runtime()->TarnSimSetExecutionState(index, ExecContinued);
}

// Removes itself and the registration that follows it.
void RemovingItselfAndNext(uint32_t index, uint32_t userData, TarnExecutionState oldState,
                           TarnExecutionState newState) {
    StateChange(index, userData, oldState, newState);
    TarnRemoveExecutionStateChangeCallbackFunction(index, userData, nullptr);
    TarnRemoveExecutionStateChangeCallbackFunction(index, userData + 1, nullptr);
}

void Discrete(uint32_t, uint32_t userData, uint32_t section) {
    calls().push_back({userData, std::to_string(section)});
}

void Watch(uint32_t, uint32_t userData, uint32_t var) {
    calls().push_back({userData, std::to_string(var)});
}

// Calls TarnDestroy on the instance that is currently sending the message.
void DestroyingStatus(uint32_t index, uint32_t, const char*) {
    TarnDestroy(index);
}

} // namespace

class CallbackTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        // Removes the fixture's recorder under user data 0, again with a null function, so only
        // this test's callbacks add to the list.
        TarnRemoveStatusCallback(index, 0, nullptr);
        calls().clear();
    }
};

TEST_F(CallbackTest, StatusCallbacksRunInOrderAndRemoveByUserData) {
    TarnAddStatusCallback(index, 7, &Status);
    TarnAddStatusCallback(index, 8, &Status);
    Runtime()->TarnSimWriteMessage(index, "one");
    // Removal matches both the user data and the function. User data 99 has no registration, so
    // that call changes nothing and 8 still gets "two".
    TarnRemoveStatusCallback(index, 7, &Status);
    TarnRemoveStatusCallback(index, 99, &Status);
    Runtime()->TarnSimWriteMessage(index, "two");
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[0].userData, 7u);
    EXPECT_EQ(calls()[1].userData, 8u);
    EXPECT_EQ(calls()[2].userData, 8u);
    EXPECT_EQ(calls()[2].what, "two");
}

TEST_F(CallbackTest, CallbacksMayRemoveRegistrationsWhileBeingNotified) {
    TarnAddStatusCallback(index, 1, &RemovingStatus);
    TarnAddStatusCallback(index, 2, &RemovingNext);
    TarnAddStatusCallback(index, 3, &Status);
    TarnAddStatusCallback(index, 4, &Status);
    // For "a", 1 runs and removes itself, 2 runs and removes 3, so 3 is skipped and 4 runs. For
    // "b", 2's removal of 3 finds nothing, which gives 1, 2, 4, 2, 4.
    Runtime()->TarnSimWriteMessage(index, "a");
    Runtime()->TarnSimWriteMessage(index, "b");
    std::vector<uint32_t> order;
    for (const Call& c : calls())
        order.push_back(c.userData);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 4, 2, 4}));
}

TEST_F(CallbackTest, DuplicateRegistrationsAreEachCalled) {
    TarnAddExecutionStateChangeCallbackFunction(index, 5, &StateChange);
    TarnAddExecutionStateChangeCallbackFunction(index, 5, &StateChange);
    Runtime()->TarnSimSetExecutionState(index, ExecStarted);
    // Setting the state it already has still notifies, as "1>1". Both registrations under user
    // data 5 are called for each change, which makes four calls.
    Runtime()->TarnSimSetExecutionState(index, ExecStarted);
    ASSERT_EQ(calls().size(), 4u);
    EXPECT_EQ(calls()[0].what, "0>1");
    EXPECT_EQ(calls()[2].what, "1>1");
}

// The change made inside the first callback is delivered at once, nested,
// but to no callback before the change that came first.
TEST_F(CallbackTest, AStateChangeMadeInsideAStateCallbackFollowsTheOneBeingDelivered) {
    TarnAddExecutionStateChangeCallbackFunction(index, 1, &ContinuingOnStart);
    TarnAddExecutionStateChangeCallbackFunction(index, 2, &StateChange);
    Runtime()->TarnSimSetExecutionState(index, ExecStarted);
    std::vector<std::string> seen;
    for (const Call& c : calls())
        seen.push_back(std::to_string(c.userData) + ":" + c.what);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:0>1", "2:0>1", "1:1>11", "2:1>11"}));
}

TEST_F(CallbackTest, StateCallbacksMayRemoveRegistrationsWhileBeingNotified) {
    TarnAddExecutionStateChangeCallbackFunction(index, 1, &RemovingItselfAndNext);
    TarnAddExecutionStateChangeCallbackFunction(index, 2, &StateChange);
    TarnAddExecutionStateChangeCallbackFunction(index, 3, &StateChange);
    Runtime()->TarnSimSetExecutionState(index, ExecStarted);
    Runtime()->TarnSimSetExecutionState(index, ExecFinished);
    std::vector<std::string> seen;
    for (const Call& c : calls())
        seen.push_back(std::to_string(c.userData) + ":" + c.what);
    // In the first change, 1 runs and removes itself and 2 before 2 is reached, so only 3 follows.
    // The change to the finished state then reaches 3 alone.
    EXPECT_EQ(seen, (std::vector<std::string>{"1:0>1", "3:0>1", "3:1>5"}));
}

TEST_F(CallbackTest, DiscreteEventCallbacksSeeOnlyTheirSection) {
    TarnAddDiscreteEventCallbackFunction(index, 1, 1002, &Discrete);
    TarnAddDiscreteEventCallbackFunction(index, 2, 1001, &Discrete);
    TarnSimDiscreteEventOccurred(index, 1000);
    TarnSimDiscreteEventOccurred(index, 1002);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].userData, 1u);
    EXPECT_EQ(calls()[0].what, "1002");
    // Removal also matches the section. User data 1 was registered for 1002, not 1001, so only the
    // second call removes it and the last event reaches nobody.
    TarnRemoveDiscreteEventCallbackFunction(index, 1, 1001, &Discrete);
    TarnRemoveDiscreteEventCallbackFunction(index, 1, 1002, &Discrete);
    TarnSimDiscreteEventOccurred(index, 1002);
    EXPECT_EQ(calls().size(), 1u);
}

// The watch on X was registered while x was 1.0. It fires at each check where x differs from that
// value (2.0 and 3.0, indices 2 and 3), goes quiet again when x returns to 1.0, and does not fire
// for the two equal values at the start. The watches on variable 0, on the number past the last
// variable and on M never fire.
TEST_F(CallbackTest, WatchesFireWhileTheValueDiffersFromItsRegistrationValue) {
    storage.x = 1.0;
    TarnAddSymbolWatchCallback(index, 3, X, &Watch);
    TarnAddSymbolWatchCallback(index, 4, 0, &Watch);
    TarnAddSymbolWatchCallback(index, 4, kNumVariables + 1, &Watch);
    TarnAddSymbolWatchCallback(index, 5, M, &Watch);
    const double values[] = {1.0, 1.0, 2.0, 3.0, 1.0};
    std::vector<size_t> fired;
    for (size_t k = 0; k < 5; ++k) {
        storage.x = values[k];
        storage.m[0] = values[k];
        calls().clear();
        Runtime()->CheckSymbolWatches(index);
        if (!calls().empty())
            fired.push_back(k);
        for (const Call& c : calls())
            EXPECT_EQ(c.userData, 3u);
    }
    EXPECT_EQ(fired, (std::vector<size_t>{2, 3}));
}

// Destroying from inside the instance's own status notification has no effect: the instance is
// still there when the message returns, and only a later destroy releases it.
TEST_F(CallbackTest, AnInstanceIsNotDestroyedUnderItsOwnNotification) {
    TarnAddStatusCallback(index, 1, &DestroyingStatus);
    Runtime()->TarnSimWriteMessage(index, "x");
    EXPECT_NE(Runtime()->GetSystemInstance(index), nullptr);
    TarnDestroy(index);
    EXPECT_EQ(Runtime()->GetSystemInstance(index), nullptr);
}
