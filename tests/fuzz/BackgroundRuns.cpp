#include "BackgroundRuns.h"

#include "HostSession.h"

#include <chrono>
#include <cstdio>

namespace {

// A bounded run has at most nine output points; twenty leave room for a
// second run that a callback starts within the same host call, while a run
// that a callback's write unbounded (a far end time, Adams stability-limited
// on the stiff model) ends in a second rather than at the timeout, which
// would slow the fuzzer down tenfold.
constexpr uint32_t kTickBudget = 20;
constexpr auto kRunDeadline = std::chrono::seconds(20);

} // namespace

void BackgroundRuns::Watch(uint32_t index) {
    TarnAddTickCallbackFunction(index, kUserData, &OnTick);
    TarnAddExecutionStateChangeCallbackFunction(index, kUserData, &OnStateChange);
}

void BackgroundRuns::BeginStart() {
    m_startAttempted = true;
    ++m_starting;
}

void BackgroundRuns::Forget() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inFlight = false;
}

void BackgroundRuns::WaitForEnd() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ended.wait_for(lock, kRunDeadline, [this] { return !m_inFlight; }))
        std::fprintf(stderr, "tarnsim fuzz: a background run has not ended in time; ending it\n");
}

// A debug start of instance 0 ends the background run before anything else
// and changes no instance (the model has no debugging information). A
// callback it notifies may start a new run; after a few rounds a finalize,
// which notifies no one, ends that too.
void BackgroundRuns::Quiesce() {
    for (int round = 0; round < 3 && m_startAttempted; ++round) {
        m_startAttempted = false;
        Forget();
        TarnDebugStart(0);
    }
    if (m_startAttempted) {
        HostSession::Get().Finalize();
        m_startAttempted = false;
        Forget();
    }
}

void BackgroundRuns::OnTick(uint32_t index, uint32_t, TarnTickType) {
    BackgroundRuns& self = HostSession::Get().Runs();
    if (++self.m_ticks > kTickBudget)
        TarnStop(index);
}

// A background start announces itself on the host's thread and ends on the
// worker. A run that both starts and ends on the host's thread inside a
// start call is a blocking run made by a callback.
void BackgroundRuns::OnStateChange(uint32_t, uint32_t, TarnExecutionState,
                                   TarnExecutionState newState) {
    BackgroundRuns& self = HostSession::Get().Runs();
    const bool onHost = std::this_thread::get_id() == self.m_hostThread;
    const bool started = newState == ExecStarted || newState == ExecDebugStarted;
    const bool ended = newState == ExecFinished || newState == ExecDebugFinished;
    std::lock_guard<std::mutex> lock(self.m_mutex);
    if (started && onHost && self.m_starting > 0) {
        self.m_inFlight = true;
    } else if (ended && (!onHost || self.m_starting > 0)) {
        self.m_inFlight = false;
        self.m_ended.notify_all();
    }
}
