#pragma once

#include <chrono>
#include <functional>

// Runs a test body on a thread of its own and waits for it no longer than
// the given time. A body that has not returned by then has hung: the test
// program reports it and exits at once, so that a hang fails the test
// rather than the test run.
class Deadline {
public:
    static void Run(std::chrono::seconds limit, const std::function<void()>& body);
};
