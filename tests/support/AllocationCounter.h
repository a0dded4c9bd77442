#pragma once

#include <cstddef>

// Counts calls of the global operator new, and of malloc, calloc and realloc
// from code linked statically into the test, while a scope is active, so
// that a test can prove a code path allocates nothing:
//
//     testsupport::AllocationCounter counter;
//     solver.Step();
//     EXPECT_EQ(counter.Count(), 0u);
namespace testsupport {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t Count() const;

private:
    std::size_t m_start;
};

} // namespace testsupport
