#include "support/AllocationCount.h"

#include <atomic>

extern "C" {
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
}

namespace testsupport::allocationcount {
namespace {
std::atomic<std::size_t> g_allocations{0};
std::atomic<int> g_activeCounters{0};
} // namespace

void Record() {
    if (g_activeCounters.load(std::memory_order_relaxed) > 0)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void Activate() {
    ++g_activeCounters;
}

void Deactivate() {
    --g_activeCounters;
}

std::size_t Total() {
    return g_allocations.load();
}

} // namespace testsupport::allocationcount

// The link maps the C allocation calls of the code linked statically into a
// test (the runtime, and the numerical libraries, which allocate with malloc)
// to these.
extern "C" {
void* __wrap_malloc(std::size_t size) {
    testsupport::allocationcount::Record();
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    testsupport::allocationcount::Record();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, std::size_t size) {
    testsupport::allocationcount::Record();
    return __real_realloc(block, size);
}
}
