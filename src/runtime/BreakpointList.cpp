/*
 * Keeps the debugger's breakpoints free of duplicates, keyed on line and block name. The file name
 * parameter is accepted but ignored by lookup and removal.
 */
#include "runtime/BreakpointList.h"

namespace {

// A null block name matches no breakpoint.
bool Matches(const Breakpoint& bp, uint32_t line, const char* blockName) {
    return blockName != nullptr && bp.m_line == line && bp.m_first == blockName;
}

} // namespace

bool BreakpointList::ContainsBreakpoint(uint32_t line, const char*, const char* blockName) const {
    for (const auto& bp : m_breakpoints) {
        if (Matches(*bp, line, blockName))
            return true;
    }
    return false;
}

void BreakpointList::AddBreakpoint(uint32_t line, const char* fileName, const char* blockName) {
    // A null block name could never match, so it is not stored; a duplicate would need two
    // removals, because removal erases only the first match.
    if (blockName == nullptr || ContainsBreakpoint(line, fileName, blockName))
        return;
    // Mind the argument order: the block name goes into m_first and the file name into m_second.
    m_breakpoints.push_back(std::make_unique<Breakpoint>(line, blockName, fileName));
}

void BreakpointList::RemoveBreakpoint(uint32_t line, const char*, const char* blockName) {
    for (auto it = m_breakpoints.begin(); it != m_breakpoints.end(); ++it) {
        if (Matches(**it, line, blockName)) {
            m_breakpoints.erase(it);
            return;
        }
    }
}

void BreakpointList::ClearAllBreakpoints() {
    m_breakpoints.clear();
}
