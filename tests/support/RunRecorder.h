#pragma once

#include "tarnsim/TarnSimAPI.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Records what the callbacks of one instance see, from whatever thread, and
// lets a test wait for an execution state with a deadline of its own.
class RunRecorder {
public:
    struct Entry {
        std::string what;
        std::thread::id thread;
    };

    explicit RunRecorder(uint32_t index);
    ~RunRecorder();

    std::vector<Entry> Entries() const;
    std::vector<std::string> States() const;
    std::vector<std::string> Messages() const;
    int Ticks() const;
    // Waits until the state has been entered `count` times; false on timeout.
    bool WaitForState(TarnExecutionState state, int count = 1,
                      std::chrono::seconds deadline = std::chrono::seconds(60)) const;
    bool WaitForTicks(int count, std::chrono::seconds deadline = std::chrono::seconds(60)) const;

private:
    static void OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState newState);
    static void OnTick(uint32_t, uint32_t, TarnTickType type);
    static void OnStatus(uint32_t, uint32_t, const char* text);
    void Add(const std::string& what);

    uint32_t m_index;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};
