#pragma once

#include <cstdint>

// What one of the methanol model's variables means, for hosts to show.
struct MethanolMetadata {
    const char* name;
    uint32_t group;
    const char* unit;
    const char* description;
};

// The entry for a variable name; null for the names the model compiler
// generates, which the runtime marks internal by their names.
const MethanolMetadata* FindMethanolMetadata(const char* name);
