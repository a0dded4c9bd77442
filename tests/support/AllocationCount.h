#pragma once

#include <cstddef>

// The tally behind AllocationCounter. It lives apart from the replaced
// operator new, because the C allocation wrappers beside it are linked into
// every test, and operator new is replaced only where a test uses the counter
// (a sanitizer keeps checking new and delete elsewhere).
namespace testsupport::allocationcount {

// Counts one allocation if a counter is active.
void Record();
void Activate();
void Deactivate();
std::size_t Total();

} // namespace testsupport::allocationcount

// The C library's allocation functions, past the link's wrappers.
extern "C" void* __real_malloc(std::size_t size);
