#pragma once

#include "tarnsim/TarnSimAPI.h"

#include <cstdint>

struct SystemInstance;
struct TarnSimVariableDescriptor;

// The rules by which hosts read and write model variables: subscripts, flat
// offsets, element sizes, and the generic and typed value functions.
//
// No read or write ever touches a byte outside the storage the model
// registered for the variable (its descriptor's storageSize), whatever
// datatype or dimensions a host has recorded since: such accesses are
// refused. Null pointers from the host are refused too.
class SymbolAccess {
public:
    static constexpr const char* kInvalidIndexMessage = "Error: Invalid array index.";

    static uint64_t ElementCount(const uint32_t dimensions[6]);
    static uint32_t GetNumberDimensions(const uint32_t dimensions[6]);
    static bool IsValidIndexSet(const uint32_t subscripts[6], const uint32_t dimensions[6]);
    static uint64_t GetFlatArrayOffset(const uint32_t subscripts[6], const uint32_t dimensions[6]);
    // Bytes of one element; 0 for an unknown datatype.
    static uint32_t ElementSize(uint32_t datatype, uint32_t elementLength);
    static uint64_t StorageSize(uint32_t datatype, const uint32_t dimensions[6],
                                uint32_t elementLength);

    static bool GetSymbolValue(uint32_t index, uint32_t var, uint32_t* datatype,
                               TarnSymbolValue* value, uint32_t dimensions[6]);
    static void SetSymbolValue(uint32_t index, uint32_t var, uint32_t datatype,
                               const TarnSymbolValue& value, const uint32_t dimensions[6]);
    static void GetSymbolValueIndexed(uint32_t index, uint32_t var, uint32_t* datatype,
                                      TarnSymbolValue* value, const uint32_t subscripts[6]);
    static void SetSymbolValueIndexed(uint32_t index, uint32_t var, uint32_t datatype,
                                      const TarnSymbolValue* value, const uint32_t subscripts[6]);

    // The plain typed functions: act only when the variable's recorded
    // datatype is the requested one. Get returns false when it does not.
    static bool GetTyped(uint32_t index, uint32_t var, uint32_t datatype, TarnSymbolValue* value);
    static void SetTyped(uint32_t index, uint32_t var, uint32_t datatype,
                         const TarnSymbolValue& value);

private:
    struct Target {
        TarnSimVariableDescriptor* descriptor;
        uint8_t* address;
        SystemInstance* instance;
    };

    static bool FindTarget(uint32_t index, uint32_t var, Target* target);
    static bool Fits(const Target& target, uint64_t offset, uint64_t size);
    static void ReadScalar(const Target& target, uint64_t offset, uint32_t datatype,
                           TarnSymbolValue* value);
    // Every write tells the instance's driver that its history may be stale.
    static void NoteWrite(const Target& target);
    static bool WriteScalar(const Target& target, uint64_t offset, uint64_t elementBytes,
                            uint32_t datatype, const TarnSymbolValue& value);
};
