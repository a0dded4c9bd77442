#include "Watchdog.h"

#include "tarnsim/TarnSimAPI.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace {

// Processor time, so that a loaded machine does not cut inputs short: well
// beyond what nearly every input takes under the sanitizers (tens of
// milliseconds), far below libFuzzer's timeout. Inputs held this long are
// favoured by the fuzzer for their rare paths, and would otherwise take
// most of its time.
constexpr double kCpuBudgetSeconds = 3.0;
constexpr auto kStopInterval = std::chrono::milliseconds(50);
constexpr uint32_t kLastIndex = 99;

// A callback inside a lifecycle call may make another one on the same
// thread; a shared lock is taken only once per thread.
thread_local int t_lifecycleDepth = 0;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::chrono::microseconds Seconds(double seconds) {
    return std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
}

} // namespace

Watchdog::Watchdog() : m_thread([this] { Loop(); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Watchdog::Arm(const uint8_t* data, size_t size) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_input.assign(data, data + size);
        m_cpuAtArm = ProcessCpuSeconds();
        m_deadline = Clock::now() + Seconds(kCpuBudgetSeconds);
        m_overtime = false;
        m_reported = false;
    }
    m_wake.notify_all();
}

void Watchdog::Disarm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deadline.reset();
    m_overtime = false;
}

void Watchdog::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (!m_deadline) {
            m_wake.wait(lock);
        } else if (Clock::now() < *m_deadline || !BudgetUsed()) {
            m_wake.wait_until(lock, *m_deadline);
        } else {
            m_overtime = true;
            StopEveryInstance();
            m_wake.wait_for(lock, kStopInterval);
        }
    }
}

// Past the wall-clock deadline (m_mutex held): moves it on by the processor
// time still left.
bool Watchdog::BudgetUsed() {
    const double left = kCpuBudgetSeconds - (ProcessCpuSeconds() - m_cpuAtArm);
    if (left <= 0.0)
        return true;
    m_deadline = Clock::now() + Seconds(left);
    return false;
}

// Skipped while an instance is being added or freed; the next round comes
// soon enough. Called with m_mutex held, which the input's own calls never
// wait for while this lock is held.
void Watchdog::StopEveryInstance() {
    std::unique_lock<std::shared_mutex> lock(m_lifecycle, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    if (!m_reported) {
        Report();
        m_reported = true;
    }
    for (uint32_t index = 1; index <= kLastIndex; ++index)
        TarnStop(index);
}

// Where each instance's run was held, for the review of stopped inputs.
std::string Watchdog::Describe() const {
    const uint32_t time = TarnGetSymbolIndex("t");
    const uint32_t step = TarnGetSymbolIndex("cssitg");
    const uint32_t algorithm = TarnGetSymbolIndex("ialg");
    std::string text;
    for (uint32_t index = 1; index <= kLastIndex; ++index) {
        uint32_t datatype = 0, dimensions[6] = {};
        TarnSymbolValue value{};
        if (!TarnGetSymbolValue(index, 1, &datatype, &value, dimensions))
            continue;
        char line[160];
        std::snprintf(line, sizeof line, "instance %u: t = %.17g, step = %.17g, algorithm %d\n",
                      index, TarnGetDouble(index, time), TarnGetDouble(index, step),
                      TarnGetLong(index, algorithm));
        text += line;
    }
    return text;
}

void Watchdog::Report() const {
    const std::string description = Describe();
    std::fprintf(stderr, "tarnsim fuzz: an input used %.0f s of processor time; stopping it\n%s",
                 kCpuBudgetSeconds, description.c_str());
    const char* dir = std::getenv("TARNSIM_FUZZ_OVERTIME_DIR");
    if (dir == nullptr || *dir == '\0')
        return;
    const std::string_view bytes(reinterpret_cast<const char*>(m_input.data()), m_input.size());
    char name[32];
    std::snprintf(name, sizeof name, "overtime-%016zx", std::hash<std::string_view>{}(bytes));
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    std::ofstream(path, std::ios::binary) << bytes;
    std::ofstream(path.string() + ".txt") << description;
}

Watchdog::LifecycleScope::LifecycleScope(Watchdog& watchdog) : m_watchdog(watchdog) {
    if (t_lifecycleDepth++ == 0)
        m_watchdog.m_lifecycle.lock_shared();
}

Watchdog::LifecycleScope::~LifecycleScope() {
    if (--t_lifecycleDepth == 0)
        m_watchdog.m_lifecycle.unlock_shared();
}
