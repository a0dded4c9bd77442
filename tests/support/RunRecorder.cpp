/*
 * Hooks three static callbacks for one instance and routes them through a file-level pointer to
 * the recorder, which appends each event as text together with the calling thread's id. The
 * entries are kept under a mutex, and each append wakes any waiter. Queries copy the entries first
 * and then filter them by prefix. Building a recorder repoints the global and destroying one
 * clears it, so only one recorder receives events at a time.
 */
#include "support/RunRecorder.h"

#include <algorithm>

namespace {
// Only one recorder can be reached at a time. The callbacks take no context, so they dereference
// this pointer and rely on it being set while they are registered.
RunRecorder* g_recorder = nullptr;
} // namespace

RunRecorder::RunRecorder(uint32_t index) : m_index(index) {
    g_recorder = this;
    TarnAddExecutionStateChangeCallbackFunction(index, 0, &OnState);
    TarnAddTickCallbackFunction(index, 0, &OnTick);
    TarnAddStatusCallback(index, 0, &OnStatus);
}

RunRecorder::~RunRecorder() {
    TarnRemoveExecutionStateChangeCallbackFunction(m_index, 0, &OnState);
    TarnRemoveTickCallbackFunction(m_index, 0, &OnTick);
    TarnRemoveStatusCallback(m_index, 0, &OnStatus);
    g_recorder = nullptr;
}

void RunRecorder::Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back({what, std::this_thread::get_id()});
    m_changed.notify_all();
}

void RunRecorder::OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState newState) {
    // The state is recorded as its number, for example "state 3". WaitForState builds the same
    // text to match against.
    g_recorder->Add("state " + std::to_string(newState));
}

void RunRecorder::OnTick(uint32_t, uint32_t, TarnTickType type) {
    g_recorder->Add("tick " + std::to_string(type));
}

void RunRecorder::OnStatus(uint32_t, uint32_t, const char* text) {
    g_recorder->Add(std::string("status ") + text);
}

std::vector<RunRecorder::Entry> RunRecorder::Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

std::vector<std::string> RunRecorder::States() const {
    std::vector<std::string> states;
    for (const Entry& e : Entries()) {
        // rfind at position 0 tests for the prefix. substr(6) drops "state " and leaves the
        // number.
        if (e.what.rfind("state ", 0) == 0)
            states.push_back(e.what.substr(6));
    }
    return states;
}

std::vector<std::string> RunRecorder::Messages() const {
    std::vector<std::string> texts;
    for (const Entry& e : Entries()) {
        if (e.what.rfind("status ", 0) == 0)
            texts.push_back(e.what.substr(7));
    }
    return texts;
}

int RunRecorder::Ticks() const {
    int n = 0;
    // Only ticks of type 0 are counted. Other tick types are recorded but ignored here and in
    // WaitForTicks.
    for (const Entry& e : Entries())
        n += e.what == "tick 0" ? 1 : 0;
    return n;
}

bool RunRecorder::WaitForState(TarnExecutionState state, int count,
                               std::chrono::seconds deadline) const {
    const std::string wanted = "state " + std::to_string(state);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate runs again on every wake-up and counts from the start of recording, so entries
    // recorded before the call count towards `count`.
    return m_changed.wait_for(lock, deadline, [&] {
        return std::count_if(m_entries.begin(), m_entries.end(),
                             [&](const Entry& e) { return e.what == wanted; }) >= count;
    });
}

bool RunRecorder::WaitForTicks(int count, std::chrono::seconds deadline) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, deadline, [&] {
        return std::count_if(m_entries.begin(), m_entries.end(),
                             [](const Entry& e) { return e.what == "tick 0"; }) >= count;
    });
}
