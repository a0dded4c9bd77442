/*
 * Replaces the global operator new and delete so that every allocation made through new is
 * recorded in the shared tally before it is served by the C library's malloc, which is reached
 * past the link's wrappers. AllocationCounter notes the tally's total when it is built and
 * switches counting on, and Count reports how far the total has grown since then. Counting stays
 * on while any counter is alive, so nested counters each see every allocation made inside them.
 */
#include "support/AllocationCounter.h"

#include "support/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
// A request for zero bytes asks malloc for one byte, so that new still gets a distinct non-null
// block. Record runs before malloc, so a failed allocation is counted too. A null result is thrown
// as bad_alloc, which is what the throwing forms of new require.
void* CountedAllocate(std::size_t size) {
    testsupport::allocationcount::Record();
    if (void* p = __real_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Replacing the global allocation functions lets the counter see every
// allocation made through new, including those of the standard containers.
void* operator new(std::size_t size) {
    return CountedAllocate(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocate(size);
}
// The nothrow forms share the counted path and turn its bad_alloc into nullptr, so a failed
// nothrow allocation is counted once, like any other.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAllocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Every block comes from malloc in CountedAllocate, so each form of delete, sized or not, hands it
// back to free and ignores the size.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace testsupport {

// m_start is read before Activate, so an allocation made while the counter is being built is not
// charged to it.
AllocationCounter::AllocationCounter() : m_start(allocationcount::Total()) {
    allocationcount::Activate();
}

AllocationCounter::~AllocationCounter() {
    allocationcount::Deactivate();
}

std::size_t AllocationCounter::Count() const {
    return allocationcount::Total() - m_start;
}

} // namespace testsupport
