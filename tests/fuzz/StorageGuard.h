#pragma once

#include <cstdint>
#include <vector>

// Proves that a value write stays inside the variable it names: the values
// of every other variable, read through the host interface before and after
// the write, must be the same. A write into a neighbour's storage would not
// show under the address sanitizer, since the model's variables share one
// object.
class StorageGuard {
public:
    // Reads every variable but `target` through a live instance.
    void Capture(uint32_t liveIndex, uint32_t target);
    // Reports a variable that changed since Capture, and stops the process.
    void Verify() const;

private:
    std::vector<uint8_t> Read(uint32_t var) const;

    uint32_t m_index = 0;
    uint32_t m_target = 0;
    std::vector<std::vector<uint8_t>> m_values;
};
