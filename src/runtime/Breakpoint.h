#pragma once

#include <cstdint>
#include <string>

// A source line of a named block. The first text is the block name, the
// second the file name; only line and block name take part in matching.
class Breakpoint {
public:
    Breakpoint() = default;
    Breakpoint(uint32_t line, const char* first, const char* second);
    virtual ~Breakpoint() = default;

    uint32_t m_line = 0;
    std::string m_first;
    std::string m_second;
};
