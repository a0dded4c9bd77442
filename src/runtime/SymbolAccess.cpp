/*
 * Implements host reads and writes of model variables. Each public function resolves the instance,
 * descriptor and address through the runtime singleton with FindTarget, then measures the byte
 * ranges it copies against the descriptor's storageSize with Fits. Shape arithmetic saturates at
 * kMaxElements, so an oversized product cannot wrap around to a small size. Writes go through
 * WriteScalar or a bulk memmove, and NoteWrite is called before either.
 */
#include "runtime/SymbolAccess.h"

#include "runtime/TarnSimRuntime.h"

#include <algorithm>
#include <cstring>

namespace {

// 2^40: the value to which a saturated product is clamped.
constexpr uint64_t kMaxElements = uint64_t{1} << 40;

// Bools are stored as 0 or 1 whatever the host passes; any other byte would
// be an invalid bool for the model's code.
uint8_t AsBoolByte(uint8_t byte) {
    return byte != 0 ? 1 : 0;
}

// Host-given extents multiply past 64 bits; a wrapped product could come out
// small and let a shape through that reaches far past the storage.
uint64_t SaturatingProduct(uint64_t count, uint32_t factor) {
    // Returning early for a zero factor avoids the division by zero below.
    if (factor == 0)
        return 0;
    // Comparing with kMaxElements / factor avoids forming the overflowing product; e.g. count 2^38
    // with factor 8 exceeds 2^37 and clamps to 2^40.
    return count > kMaxElements / factor ? kMaxElements : count * factor;
}

} // namespace

uint64_t SymbolAccess::ElementCount(const uint32_t dimensions[6]) {
    uint64_t count = 1;
    // Extents end at the first zero, and a scalar with none counts as one element; e.g.
    // {3,4,0,...} gives 12.
    for (int i = 0; i < 6 && dimensions[i] != 0; ++i)
        count = SaturatingProduct(count, dimensions[i]);
    return count;
}

uint32_t SymbolAccess::GetNumberDimensions(const uint32_t dimensions[6]) {
    uint32_t n = 0;
    // Only leading nonzero extents count; e.g. {5,0,7,...} gives 1.
    while (n < 6 && dimensions[n] != 0)
        ++n;
    return n;
}

bool SymbolAccess::IsValidIndexSet(const uint32_t subscripts[6], const uint32_t dimensions[6]) {
    for (int i = 0; i < 6; ++i) {
        // Each subscript must lie in 1..extent, and a slot whose extent is 0 accepts only 0. E.g.
        // with extents {3,0,...}, {3,0,...} passes, while {0,0,...} and {4,0,...} fail.
        if (subscripts[i] > dimensions[i] || (dimensions[i] != 0 && subscripts[i] == 0))
            return false;
    }
    return true;
}

// First subscript fastest; subscripts count from 1.
uint64_t SymbolAccess::GetFlatArrayOffset(const uint32_t subscripts[6],
                                          const uint32_t dimensions[6]) {
    uint64_t offset = 0;
    uint64_t stride = 1;
    for (uint32_t i = 0; i < GetNumberDimensions(dimensions); ++i) {
        // E.g. extents {3,4} and subscripts {2,3}: (2-1)*1 + (3-1)*3 = 7.
        offset += (uint64_t{subscripts[i]} - 1) * stride;
        stride = SaturatingProduct(stride, dimensions[i]);
    }
    return offset;
}

uint32_t SymbolAccess::ElementSize(uint32_t datatype, uint32_t elementLength) {
    switch (datatype) {
    case TarnDatatypeShort:
        return 2;
    case TarnDatatypeLong:
    case TarnDatatypeFloat:
        return 4;
    case TarnDatatypeRaw8:
    case TarnDatatypeDouble:
        return 8;
    case TarnDatatypeBool:
        return 1;
    case TarnDatatypeString:
        // Only strings use elementLength; a caller that passes 0 gets 0 for a string.
        return elementLength;
    default:
        return 0;
    }
}

uint64_t SymbolAccess::StorageSize(uint32_t datatype, const uint32_t dimensions[6],
                                   uint32_t elementLength) {
    // E.g. a 3x4 Long array needs 12 * 4 = 48 bytes; an unknown datatype gives 0.
    return ElementCount(dimensions) * ElementSize(datatype, elementLength);
}

bool SymbolAccess::FindTarget(uint32_t index, uint32_t var, Target* target) {
    TarnSimRuntime* runtime = TarnSimRuntime::GetInstance();
    SystemInstance* instance = runtime->GetSystemInstance(index);
    TarnSimVariableDescriptor* descriptor = runtime->GetDescriptor(var);
    // After a false return, callers must not use target; it can be partly filled when only the
    // address is null.
    if (instance == nullptr || descriptor == nullptr || var >= instance->variableAddresses.size())
        return false;
    target->descriptor = descriptor;
    target->address = static_cast<uint8_t*>(instance->variableAddresses[var]);
    target->instance = instance;
    return target->address != nullptr;
}

bool SymbolAccess::Fits(const Target& target, uint64_t offset, uint64_t size) {
    const uint64_t storage = target.descriptor->storageSize;
    // size <= storage is tested first, so storage - size cannot wrap. E.g. with storage 16, offset
    // 8 and size 8 fit, offset 9 does not, and offset UINT64_MAX never does.
    return size <= storage && offset <= (storage - size);
}

// Copies the element's bytes into the front of the buffer; bytes beyond the
// element's width are left as they were.
void SymbolAccess::ReadScalar(const Target& target, uint64_t offset, uint32_t datatype,
                              TarnSymbolValue* value) {
    // The width comes from the datatype alone, so the string datatype copies nothing here.
    std::memcpy(value->bytes, target.address + offset, ElementSize(datatype, 0));
}

void SymbolAccess::NoteWrite(const Target& target) {
    target.instance->externalChanges.fetch_add(1, std::memory_order_release);
}

bool SymbolAccess::WriteScalar(const Target& target, uint64_t offset, uint64_t elementBytes,
                               uint32_t datatype, const TarnSymbolValue& value) {
    // The change is counted before any byte is written, even when the string checks below then
    // refuse.
    NoteWrite(target);
    uint8_t* destination = target.address + offset;
    if (datatype == TarnDatatypeString) {
        // Text longer than its storage is cut to fit, terminator included.
        if (value.stringValue == nullptr || elementBytes == 0)
            return false;
        // Limiting the length to elementBytes - 1 keeps room for the terminator; e.g. 8 bytes take
        // at most 7 characters and a zero at index 7.
        const size_t length = strnlen(value.stringValue, elementBytes - 1);
        // memmove tolerates host text that overlaps the variable's own storage.
        std::memmove(destination, value.stringValue, length);
        destination[length] = 0;
        return true;
    }
    if (datatype == TarnDatatypeBool) {
        *destination = AsBoolByte(value.bytes[0]);
        return true;
    }
    // Other types copy exactly ElementSize bytes from the front of the union; an unknown datatype
    // copies none.
    std::memcpy(destination, value.bytes, ElementSize(datatype, 0));
    return true;
}

bool SymbolAccess::GetSymbolValue(uint32_t index, uint32_t var, uint32_t* datatype,
                                  TarnSymbolValue* value, uint32_t dimensions[6]) {
    Target target;
    if (datatype == nullptr || value == nullptr || dimensions == nullptr ||
        !FindTarget(index, var, &target))
        return false;
    const TarnSimVariableDescriptor& d = *target.descriptor;
    *datatype = d.datatype;
    // Type and shape are reported before the checks below, so they are filled even when no value
    // is.
    std::copy(d.dimensions, d.dimensions + 6, dimensions);
    // For a datatype above TarnDatatypeString, only type and shape are returned, and the call
    // still succeeds.
    if (d.datatype > TarnDatatypeString)
        return true;
    // Arrays and strings are handed back by address rather than copied.
    if (d.dimensions[0] != 0 || d.datatype == TarnDatatypeString) {
        value->address = target.address;
        return true;
    }
    if (!Fits(target, 0, ElementSize(d.datatype, 0)))
        return false;
    ReadScalar(target, 0, d.datatype, value);
    return true;
}

void SymbolAccess::SetSymbolValue(uint32_t index, uint32_t var, uint32_t datatype,
                                  const TarnSymbolValue& value, const uint32_t dimensions[6]) {
    Target target;
    if (dimensions == nullptr || !FindTarget(index, var, &target))
        return;
    TarnSimVariableDescriptor& d = *target.descriptor;
    // A first extent of 0 marks a scalar; the host's dimensions become the recorded shape.
    const bool scalar = dimensions[0] == 0;
    const uint32_t elementSize = ElementSize(datatype, d.elementLength);
    const uint64_t bytes = ElementCount(dimensions) * elementSize;
    if (datatype <= TarnDatatypeString) {
        const bool scalarString = scalar && datatype == TarnDatatypeString;
        // These checks run before anything is recorded, so a refused value leaves type and shape
        // as they were. A scalar string needs only some storage, since WriteScalar cuts it to
        // storageSize; other shapes need all their bytes to fit.
        if (scalarString ? d.storageSize == 0 : !Fits(target, 0, bytes))
            return;
        // Arrays and scalar strings are copied from value.address, so a null address is refused.
        if ((scalarString || !scalar) && value.address == nullptr)
            return;
    }
    // Datatypes above TarnDatatypeString skip the checks above and only record type and shape.
    d.datatype = datatype;
    std::copy(dimensions, dimensions + 6, d.dimensions);
    if (datatype > TarnDatatypeString)
        return;
    if (scalar) {
        // A scalar string may use the whole storage; e.g. storageSize 32 holds at most 31
        // characters plus the terminator.
        const uint64_t room = datatype == TarnDatatypeString ? d.storageSize : elementSize;
        WriteScalar(target, 0, room, datatype, value);
        return;
    }
    NoteWrite(target);
    // memmove is used because the host may pass an address inside this same storage.
    std::memmove(target.address, value.address, bytes);
    if (datatype == TarnDatatypeBool) {
        for (uint64_t k = 0; k < bytes; ++k)
            target.address[k] = AsBoolByte(target.address[k]);
    }
}

void SymbolAccess::GetSymbolValueIndexed(uint32_t index, uint32_t var, uint32_t* datatype,
                                         TarnSymbolValue* value, const uint32_t subscripts[6]) {
    Target target;
    if (datatype == nullptr || value == nullptr || subscripts == nullptr ||
        !FindTarget(index, var, &target))
        return;
    const TarnSimVariableDescriptor& d = *target.descriptor;
    *datatype = d.datatype;
    const uint32_t elementSize = ElementSize(d.datatype, d.elementLength);
    // Invalid subscripts become UINT64_MAX, which Fits always rejects, so one branch reports both
    // failures. E.g. extents {3,4} of Long with subscripts {2,3} give offset 7 * 4 = 28.
    const uint64_t offset = IsValidIndexSet(subscripts, d.dimensions)
                                ? GetFlatArrayOffset(subscripts, d.dimensions) * elementSize
                                : UINT64_MAX;
    // A string element's address is handed out, so it must lie inside the
    // storage too (unless the element length is unknown and only the start is).
    const bool addressOnly = d.datatype == TarnDatatypeString && elementSize == 0;
    // E.g. with storage 48, a Long at offset 44 needs 4 bytes and fits, while offset 48 fails.
    const uint64_t needed = addressOnly ? 0 : std::max<uint32_t>(elementSize, 1);
    if (offset == UINT64_MAX || !Fits(target, offset, needed)) {
        // The failure goes to the instance's message output; of the outputs, only *datatype has
        // been set.
        TarnSimRuntime::GetInstance()->TarnSimWriteMessage(index, kInvalidIndexMessage);
        return;
    }
    // Strings are returned as an address into the storage, and other types up to
    // TarnDatatypeString are copied; for higher ones value is left untouched.
    if (d.datatype == TarnDatatypeString)
        value->address = target.address + offset;
    else if (d.datatype <= TarnDatatypeString)
        ReadScalar(target, offset, d.datatype, value);
}

void SymbolAccess::SetSymbolValueIndexed(uint32_t index, uint32_t var, uint32_t datatype,
                                         const TarnSymbolValue* value,
                                         const uint32_t subscripts[6]) {
    Target target;
    if (value == nullptr || subscripts == nullptr || !FindTarget(index, var, &target))
        return;
    TarnSimVariableDescriptor& d = *target.descriptor;
    const uint32_t elementSize = ElementSize(datatype, d.elementLength);
    const bool validSubscripts = IsValidIndexSet(subscripts, d.dimensions);
    // With invalid subscripts no offset is computed, and the element check below is skipped.
    const uint64_t offset =
        validSubscripts ? GetFlatArrayOffset(subscripts, d.dimensions) * elementSize : 0;
    // A datatype wider than the storage holds at that element is refused
    // before anything is recorded, and so is one under which the recorded
    // shape would reach past the storage: hosts read arrays as reported.
    const bool shapeFits = Fits(target, 0, StorageSize(datatype, d.dimensions, d.elementLength));
    if (!shapeFits ||
        (validSubscripts && (elementSize == 0 || !Fits(target, offset, elementSize)))) {
        TarnSimRuntime::GetInstance()->TarnSimWriteMessage(index, kInvalidIndexMessage);
        return;
    }
    // Once the shape fits, the datatype is recorded whether or not the subscripts are valid.
    d.datatype = datatype;
    if (!validSubscripts) {
        TarnSimRuntime::GetInstance()->TarnSimWriteMessage(index, kInvalidIndexMessage);
        return;
    }
    // elementSize is the room, so a string element is cut to elementLength - 1 characters plus the
    // terminator.
    WriteScalar(target, offset, elementSize, datatype, *value);
}

bool SymbolAccess::GetTyped(uint32_t index, uint32_t var, uint32_t datatype,
                            TarnSymbolValue* value) {
    Target target;
    if (!FindTarget(index, var, &target) || target.descriptor->datatype != datatype)
        return false;
    // As in GetSymbolValue, a string comes back by its address.
    if (datatype == TarnDatatypeString) {
        value->address = target.address;
        return true;
    }
    if (!Fits(target, 0, ElementSize(datatype, 0)))
        return false;
    ReadScalar(target, 0, datatype, value);
    return true;
}

void SymbolAccess::SetTyped(uint32_t index, uint32_t var, uint32_t datatype,
                            const TarnSymbolValue& value) {
    Target target;
    if (!FindTarget(index, var, &target) || target.descriptor->datatype != datatype)
        return;
    // A string may use the whole storage as room; any other type needs its own width.
    const uint64_t room =
        datatype == TarnDatatypeString ? target.descriptor->storageSize : ElementSize(datatype, 0);
    // Strings skip this check because WriteScalar already bounds them by room.
    if (datatype != TarnDatatypeString && !Fits(target, 0, room))
        return;
    WriteScalar(target, 0, room, datatype, value);
}
