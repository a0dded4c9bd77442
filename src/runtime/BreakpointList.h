/*
 * Declares a non-copyable owner of breakpoints. Each breakpoint is heap-allocated and held by
 * unique_ptr in a std::list, so it is freed when removed, when cleared, or when the list is
 * destroyed.
 */
#pragma once

#include "runtime/Breakpoint.h"

#include <cstdint>
#include <list>
#include <memory>

// The debugger's breakpoints, in the order they were added.
class BreakpointList {
public:
    BreakpointList() = default;
    // Copying is refused; the unique_ptr entries cannot be shared.
    BreakpointList(const BreakpointList&) = delete;
    BreakpointList& operator=(const BreakpointList&) = delete;
    virtual ~BreakpointList() = default;

    bool ContainsBreakpoint(uint32_t line, const char* fileName, const char* blockName) const;
    void AddBreakpoint(uint32_t line, const char* fileName, const char* blockName);
    void RemoveBreakpoint(uint32_t line, const char* fileName, const char* blockName);
    void ClearAllBreakpoints();

private:
    std::list<std::unique_ptr<Breakpoint>> m_breakpoints;
};
