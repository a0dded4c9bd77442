/*
 * Builds a breakpoint; a null block or file name is stored as empty.
 */
#include "runtime/Breakpoint.h"

Breakpoint::Breakpoint(uint32_t line, const char* first, const char* second)
    : m_line(line), m_first(first != nullptr ? first : ""),
      m_second(second != nullptr ? second : "") {}
