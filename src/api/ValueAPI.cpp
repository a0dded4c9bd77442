// Host interface: generic and typed value access.
#include "api/HostGuard.h"
#include "runtime/SymbolAccess.h"
#include "tarnsim/TarnSimAPI.h"

namespace {

// How each typed family travels in the 8-byte value buffer.
struct ShortFamily {
    // The datatype code each family passes to the symbol calls: plain gets and sets ask for
    // exactly this type, and an indexed set tags the element with it.
    static constexpr uint32_t kDatatype = TarnDatatypeShort;
    using Type = int32_t;
    using Arg = Type;
    // Widens the short member to the int32_t that the exported short getters return.
    static Type Decode(const TarnSymbolValue& v) { return v.shortValue; }
    // The argument is int32_t but only its low 16 bits are stored, so 70000 is written as 4464
    // (70000 - 65536) and reads back as 4464.
    static void Encode(TarnSymbolValue& v, Type x) { v.shortValue = static_cast<int16_t>(x); }
};

struct LongFamily {
    static constexpr uint32_t kDatatype = TarnDatatypeLong;
    using Type = int32_t;
    using Arg = Type;
    // Long values travel as int32_t in both directions with no narrowing or widening.
    static Type Decode(const TarnSymbolValue& v) { return v.longValue; }
    static void Encode(TarnSymbolValue& v, Type x) { v.longValue = x; }
};

struct FloatFamily {
    static constexpr uint32_t kDatatype = TarnDatatypeFloat;
    using Type = float;
    using Arg = Type;
    static Type Decode(const TarnSymbolValue& v) { return v.floatValue; }
    // Stored as a float member without widening; the double family uses its own member, so a float
    // symbol is not read through DoubleFamily by the plain getter.
    static void Encode(TarnSymbolValue& v, Type x) { v.floatValue = x; }
};

struct DoubleFamily {
    static constexpr uint32_t kDatatype = TarnDatatypeDouble;
    using Type = double;
    using Arg = Type;
    static Type Decode(const TarnSymbolValue& v) { return v.doubleValue; }
    static void Encode(TarnSymbolValue& v, Type x) { v.doubleValue = x; }
};

// Bools are read as their byte, so that no invalid bool is ever loaded.
struct BoolFamily {
    static constexpr uint32_t kDatatype = TarnDatatypeBool;
    using Type = bool;
    using Arg = int32_t;
    // Any nonzero byte gives true, so a byte other than 0 or 1 still reads as true rather than as
    // a bool with an invalid representation.
    static Type Decode(const TarnSymbolValue& v) { return v.bytes[0] != 0; }
    // Setters take an int32_t and only its low byte is kept; the rest of v stays zero from its
    // value initialisation.
    static void Encode(TarnSymbolValue& v, Arg x) { v.bytes[0] = static_cast<uint8_t>(x); }
};

struct StringFamily {
    static constexpr uint32_t kDatatype = TarnDatatypeString;
    using Type = const char*;
    using Arg = Type;
    static Type Decode(const TarnSymbolValue& v) { return v.stringValue; }
    // Only the pointer is placed in the buffer, not the characters it points to.
    static void Encode(TarnSymbolValue& v, Type x) { v.stringValue = x; }
};

// Every exported function in this file does its work inside HostGuard; here the family's default
// value (0, 0.0, false or null) is passed to it alongside the read.
template <typename F> typename F::Type Get(uint32_t index, uint32_t var) {
    return HostGuard(typename F::Type{}, [&] {
        // Value-initialised so that every byte of the buffer starts at zero before GetTyped fills
        // it.
        TarnSymbolValue v{};
        // When GetTyped reports false the default is returned, so a result of 0 or null cannot
        // tell a stored zero from a failed read.
        return SymbolAccess::GetTyped(index, var, F::kDatatype, &v) ? F::Decode(v)
                                                                    : typename F::Type{};
    });
}

// Builds a zeroed buffer, encodes the argument with the family's Encode and stores it with the
// family's datatype; nothing is returned, so the caller learns of no failure.
template <typename F> void Set(uint32_t index, uint32_t var, typename F::Arg value) {
    HostGuard([&] {
        TarnSymbolValue v{};
        // Encoding into a zeroed buffer means bytes the family does not use, such as the upper
        // bytes for a short or bool, reach SetTyped as zero.
        F::Encode(v, value);
        SymbolAccess::SetTyped(index, var, F::kDatatype, v);
    });
}

// An indexed get returns the element's bytes read as the family's type. A
// string family get hands out an address, so only a string element gives one.
template <typename F>
typename F::Type GetIndexed(uint32_t index, uint32_t var, const uint32_t subscripts[6]) {
    // Unlike Get, the indexed call reports no success flag, so the result depends only on the
    // buffer and the datatype it hands back.
    return HostGuard(typename F::Type{}, [&] {
        // Zeroed first, so any bytes the indexed read does not write decode as zero.
        TarnSymbolValue v{};
        // Starts as Invalid so that, should the call leave it untouched, a string get still
        // returns null instead of decoding the buffer.
        uint32_t datatype = TarnDatatypeInvalid;
        SymbolAccess::GetSymbolValueIndexed(index, var, &datatype, &v, subscripts);
        // Both sides of the first test are compile-time constants, so for the five numeric
        // families this check always fails and the returned datatype goes unused.
        if (F::kDatatype == TarnDatatypeString && datatype != TarnDatatypeString)
            return typename F::Type{};
        // Reached for every numeric family and for a string element; the bytes are decoded
        // whatever datatype the element reported.
        return F::Decode(v);
    });
}

// Mirrors Set but addresses one element through the six subscripts and passes the buffer by
// pointer rather than by value.
template <typename F>
void SetIndexed(uint32_t index, uint32_t var, typename F::Arg value, const uint32_t subscripts[6]) {
    HostGuard([&] {
        TarnSymbolValue v{};
        F::Encode(v, value);
        // The element is tagged with the family's datatype, not the element's own; what
        // SymbolAccess does with a mismatch is left to it.
        SymbolAccess::SetSymbolValueIndexed(index, var, F::kDatatype, &v, subscripts);
    });
}

} // namespace

// Each family: plain, Indexed, and 1 to 6 numbered subscripts.
#define TARN_TYPED_FAMILY(Name, Family)                                                            \
    TARN_API Family::Type TarnGet##Name(uint32_t index, uint32_t var) {                            \
        return Get<Family>(index, var);                                                            \
    }                                                                                              \
    TARN_API Family::Type TarnGet##Name##Indexed(uint32_t index, uint32_t var,                     \
                                                 const uint32_t subscripts[6]) {                   \
        return GetIndexed<Family>(index, var, subscripts);                                         \
    }                                                                                              \
    TARN_API Family::Type TarnGet##Name##1(uint32_t index, uint32_t var, uint32_t s1) {            \
        const uint32_t s[6] = {s1, 0, 0, 0, 0, 0};                                                 \
        return GetIndexed<Family>(index, var, s);                                                  \
    }                                                                                              \
    TARN_API Family::Type TarnGet##Name##2(uint32_t index, uint32_t var, uint32_t s1,              \
                                           uint32_t s2) {                                          \
        const uint32_t s[6] = {s1, s2, 0, 0, 0, 0};                                                \
        return GetIndexed<Family>(index, var, s);                                                  \
    }                                                                                              \
    TARN_API Family::Type TarnGet##Name##3(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, \
                                           uint32_t s3) {                                          \
        const uint32_t s[6] = {s1, s2, s3, 0, 0, 0};                                               \
        return GetIndexed<Family>(index, var, s);                                                  \
    }                                                                                              \
    TARN_API Family::Type TarnGet##Name##4(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, \
                                           uint32_t s3, uint32_t s4) {                             \
        const uint32_t s[6] = {s1, s2, s3, s4, 0, 0};                                              \
        return GetIndexed<Family>(index, var, s);                                                  \
    }                                                                                              \
    TARN_API Family::Type TarnGet##Name##5(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, \
                                           uint32_t s3, uint32_t s4, uint32_t s5) {                \
        const uint32_t s[6] = {s1, s2, s3, s4, s5, 0};                                             \
        return GetIndexed<Family>(index, var, s);                                                  \
    }                                                                                              \
    TARN_API Family::Type TarnGet##Name##6(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, \
                                           uint32_t s3, uint32_t s4, uint32_t s5, uint32_t s6) {   \
        const uint32_t s[6] = {s1, s2, s3, s4, s5, s6};                                            \
        return GetIndexed<Family>(index, var, s);                                                  \
    }                                                                                              \
    TARN_API void TarnSet##Name(uint32_t index, uint32_t var, Family::Arg value) {                 \
        Set<Family>(index, var, value);                                                            \
    }                                                                                              \
    TARN_API void TarnSet##Name##Indexed(uint32_t index, uint32_t var, Family::Arg value,          \
                                         const uint32_t subscripts[6]) {                           \
        SetIndexed<Family>(index, var, value, subscripts);                                         \
    }                                                                                              \
    TARN_API void TarnSet##Name##1(uint32_t index, uint32_t var, Family::Arg value, uint32_t s1) { \
        const uint32_t s[6] = {s1, 0, 0, 0, 0, 0};                                                 \
        SetIndexed<Family>(index, var, value, s);                                                  \
    }                                                                                              \
    TARN_API void TarnSet##Name##2(uint32_t index, uint32_t var, Family::Arg value, uint32_t s1,   \
                                   uint32_t s2) {                                                  \
        const uint32_t s[6] = {s1, s2, 0, 0, 0, 0};                                                \
        SetIndexed<Family>(index, var, value, s);                                                  \
    }                                                                                              \
    TARN_API void TarnSet##Name##3(uint32_t index, uint32_t var, Family::Arg value, uint32_t s1,   \
                                   uint32_t s2, uint32_t s3) {                                     \
        const uint32_t s[6] = {s1, s2, s3, 0, 0, 0};                                               \
        SetIndexed<Family>(index, var, value, s);                                                  \
    }                                                                                              \
    TARN_API void TarnSet##Name##4(uint32_t index, uint32_t var, Family::Arg value, uint32_t s1,   \
                                   uint32_t s2, uint32_t s3, uint32_t s4) {                        \
        const uint32_t s[6] = {s1, s2, s3, s4, 0, 0};                                              \
        SetIndexed<Family>(index, var, value, s);                                                  \
    }                                                                                              \
    TARN_API void TarnSet##Name##5(uint32_t index, uint32_t var, Family::Arg value, uint32_t s1,   \
                                   uint32_t s2, uint32_t s3, uint32_t s4, uint32_t s5) {           \
        const uint32_t s[6] = {s1, s2, s3, s4, s5, 0};                                             \
        SetIndexed<Family>(index, var, value, s);                                                  \
    }                                                                                              \
    TARN_API void TarnSet##Name##6(uint32_t index, uint32_t var, Family::Arg value, uint32_t s1,   \
                                   uint32_t s2, uint32_t s3, uint32_t s4, uint32_t s5,             \
                                   uint32_t s6) {                                                  \
        const uint32_t s[6] = {s1, s2, s3, s4, s5, s6};                                            \
        SetIndexed<Family>(index, var, value, s);                                                  \
    }

extern "C" {

// The generic read: returns GetSymbolValue's flag and fills datatype, value and dimensions for the
// caller; false is the default passed to HostGuard, as the typed getters pass theirs.
TARN_API bool TarnGetSymbolValue(uint32_t index, uint32_t var, uint32_t* datatype,
                                 TarnSymbolValue* value, uint32_t dimensions[6]) {
    return HostGuard(false, [&] {
        return SymbolAccess::GetSymbolValue(index, var, datatype, value, dimensions);
    });
}

// Takes the value by copy and the dimensions as read-only, and reports no result.
TARN_API void TarnSetSymbolValue(uint32_t index, uint32_t var, uint32_t datatype,
                                 TarnSymbolValue value, const uint32_t dimensions[6]) {
    HostGuard([&] { SymbolAccess::SetSymbolValue(index, var, datatype, value, dimensions); });
}

// Returns nothing, so the caller must inspect the datatype written back to know what value holds.
TARN_API void TarnGetSymbolValueIndexed(uint32_t index, uint32_t var, uint32_t* datatype,
                                        TarnSymbolValue* value, const uint32_t subscripts[6]) {
    HostGuard(
        [&] { SymbolAccess::GetSymbolValueIndexed(index, var, datatype, value, subscripts); });
}

// Unlike TarnSetSymbolValue, the value arrives by pointer; datatype says how SymbolAccess should
// read it.
TARN_API void TarnSetSymbolValueIndexed(uint32_t index, uint32_t var, uint32_t datatype,
                                        const TarnSymbolValue* value,
                                        const uint32_t subscripts[6]) {
    HostGuard(
        [&] { SymbolAccess::SetSymbolValueIndexed(index, var, datatype, value, subscripts); });
}

// Each expansion exports 16 functions (eight getters, eight setters), 96 in all; numbered forms
// fill unused subscript slots with zero, so TarnGetLong2(i, v, 3, 4) passes {3, 4, 0, 0, 0, 0},
// and the Bool setters take int32_t.
TARN_TYPED_FAMILY(Short, ShortFamily)
TARN_TYPED_FAMILY(Long, LongFamily)
TARN_TYPED_FAMILY(Float, FloatFamily)
TARN_TYPED_FAMILY(Double, DoubleFamily)
TARN_TYPED_FAMILY(Bool, BoolFamily)
TARN_TYPED_FAMILY(String, StringFamily)

} // extern "C"
