#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

// Ends the test program with a failure if the scope is still alive after the
// limit, so that a test that hangs fails rather than the test run. Header
// only, so that tests of the installed library can use it too.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit = std::chrono::seconds(60))
        : m_watchdog([this, limit] { Watch(limit); }) {}

    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_watchdog.join();
    }

    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [this] { return m_done; })) {
            std::fprintf(stderr, "FAILED: still running after %lld s, taken as a hang\n",
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_watchdog;
};

} // namespace testsupport
