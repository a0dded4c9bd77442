/*
 * Runs the body on its own thread through a packaged task so the wait can time out; on a hang it
 * exits without unwinding, since the running thread cannot be joined.
 */
#include "Deadline.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

void Deadline::Run(std::chrono::seconds limit, const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: still running after %lld s, taken as a hang\n",
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    // Rethrows on the caller's thread any exception the body threw.
    done.get();
}
