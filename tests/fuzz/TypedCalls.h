#pragma once

#include "FuzzInput.h"

#include <cstdint>

// The 96 typed value functions: a family (Short to String) and a form
// (plain, Indexed, or 1 to 6 subscripts, get or set) chosen by the input.
class TypedCalls {
public:
    // `text` is the host's text for the String family's setters (may be null).
    static void Call(FuzzInput& in, uint32_t index, uint32_t var, const char* text);
};
