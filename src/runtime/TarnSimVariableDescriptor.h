#pragma once

#include <cstdint>
#include <string>

// What the model registered about one variable; shared by all instances.
struct TarnSimVariableDescriptor {
    std::string name;
    uint32_t datatype = 0;
    uint32_t symbolType = 0;
    uint32_t dimensions[6] = {};
    double relativeTolerance = 0.0;
    double absoluteTolerance = 0.0;
    uint8_t attributeFlags[11] = {};
    uint32_t derivativeVar = 0;
    uint32_t initialConditionVar = 0;
    uint32_t sectionTag = 0;
    uint32_t elementLength = 0;
    // Bytes of storage the model provides for the variable, fixed at
    // registration. Host writes may rewrite datatype and dimensions above;
    // no host access ever reaches beyond this size.
    uint64_t storageSize = 0;
    // What the variable means, as the model declared it; empty when it did not.
    uint32_t group = 0;
    std::string unit;
    std::string description;
};
