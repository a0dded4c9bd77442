#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Decodes the fuzzer's bytes into the arguments of host calls. Every value
// comes from a small pool of the values that matter at the interface's edges
// (0, n + 1, the largest unsigned, non-finite doubles) or straight from the
// bytes; an exhausted input reads as zeros, so every input decodes.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    // A number in [0, n); n must not be 0.
    uint32_t Pick(uint32_t n) { return Byte() % n; }
    bool Flag() { return (Byte() & 1) != 0; }

    double Double();
    // An instance index: 0, the ones in use, 99, 100, the largest, any.
    uint32_t Index(uint32_t lastCreated);
    // A variable number: 0, n, n + 1, the largest, any, a valid one, or one
    // of the variables the caller names as interesting.
    uint32_t Var(uint32_t numSymbols, const std::vector<uint32_t>& interesting);
    // A datatype code, mostly 0 to 7, sometimes any.
    uint32_t Datatype();
    // Six dimensions or subscripts.
    void Extents(uint32_t out[6]);
    // Text of any length up to a few kilobytes, without inner zero bytes.
    std::string Text();

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
