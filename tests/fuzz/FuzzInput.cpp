/*
 * Turns the fuzzer's bytes into arguments for library calls. Bytes are read in order, and once the
 * data runs out every read gives zero, so any input, even an empty one, still yields a complete
 * sequence of calls. Each generator mixes a few chosen edge values with raw wide integers read
 * from the input.
 */
#include "FuzzInput.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

const double kDoubles[] = {
    0.0,      -0.0,   1.0,     -1.0,     0.5,   0.1,    2.0,
    24.0,     1e-300, -1e-300, 4.9e-324, 1e300, -1e300, DBL_MAX,
    -DBL_MAX, kInf,   -kInf,   1e-15,    3.0,   -0.25,  std::numeric_limits<double>::quiet_NaN(),
};
constexpr uint32_t kNumDoubles = sizeof kDoubles / sizeof kDoubles[0];

const uint32_t kExtents[] = {0, 0, 0, 1, 2, 3, 6, 49, 98, 99, 0xffffffffu};
constexpr uint32_t kNumExtents = sizeof kExtents / sizeof kExtents[0];

} // namespace

uint8_t FuzzInput::Byte() {
    // Past the end, gives 0 without moving the position.
    return m_pos < m_size ? m_data[m_pos++] : 0;
}

uint16_t FuzzInput::U16() {
    return static_cast<uint16_t>(Byte() | (Byte() << 8));
}

uint32_t FuzzInput::U32() {
    return U16() | (uint32_t{U16()} << 16);
}

uint64_t FuzzInput::U64() {
    return U32() | (uint64_t{U32()} << 32);
}

// Bytes 0 to 20 pick from the table; 21 to 239 give steps of 0.125 from -4.0, for example 21 gives
// -4.0, 53 gives 0.0 and 239 gives 23.25; 240 and above read eight more bytes as a raw bit
// pattern, which may be any double including a NaN.
double FuzzInput::Double() {
    const uint8_t b = Byte();
    if (b < kNumDoubles)
        return kDoubles[b];
    if (b < 0xf0)
        return (b - kNumDoubles) * 0.125 - 4.0;
    const uint64_t bits = U64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Two of the ten cases return the most recently created instance; the others give fixed small,
// boundary or raw indices.
uint32_t FuzzInput::Index(uint32_t lastCreated) {
    switch (Pick(10)) {
    case 0:
        return 0;
    case 1:
    case 2:
        return lastCreated;
    case 3:
        return 1;
    case 4:
        return 2;
    case 5:
        return 99;
    case 6:
        return 100;
    case 7:
        return 0xffffffffu;
    case 8:
        return U32();
    default:
        return 1 + Pick(4);
    }
}

uint32_t FuzzInput::Var(uint32_t numSymbols, const std::vector<uint32_t>& interesting) {
    const uint32_t choice = Pick(12);
    switch (choice) {
    case 0:
        return 0;
    case 1:
        return numSymbols;
    case 2:
        return numSymbols + 1;
    case 3:
        return 0xffffffffu;
    case 4:
        return U32();
    case 5:
    case 6:
    case 7:
        // Stays within 1 to numSymbols, and gives 1 when there are no symbols.
        return numSymbols > 0 ? 1 + U16() % numSymbols : 1;
    default:
        // Cases 8 to 11 end here, taking one of the caller's listed variables.
        return interesting.empty() ? 1 : interesting[Byte() % interesting.size()];
    }
}

uint32_t FuzzInput::Datatype() {
    const uint8_t b = Byte();
    return b < 0xf0 ? b % 8 : U32();
}

void FuzzInput::Extents(uint32_t out[6]) {
    const uint8_t shape = Byte();
    for (int i = 0; i < 6; ++i) {
        // Mostly the zero-padded shapes a host means to pass.
        if (i >= (shape & 7)) {
            out[i] = 0;
            continue;
        }
        const uint8_t b = Byte();
        // Bytes below 11 pick from the table, those below 240 give 0 to 9, and the rest read a raw
        // 32-bit value.
        out[i] = b < kNumExtents ? kExtents[b] : (b < 0xf0 ? b % 10 : U32());
    }
}

std::string FuzzInput::Text() {
    size_t length = Byte();
    // A length byte of 255 switches to a 16-bit length of up to 4999.
    if (length == 0xff)
        length = U16() % 5000;
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(Byte());
        // Zero bytes become 'x', so the text has no embedded NUL and reaches a callee in full
        // through a C string.
        text.push_back(c != 0 ? c : 'x');
    }
    return text;
}
