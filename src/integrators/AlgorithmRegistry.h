#pragma once

#include "integrators/Integrator.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// What an algorithm is (see IntegrationAlgorithms.def).
enum class StepKind { Fixed, Variable, Library, Placeholder };
// How the driver fits an algorithm's steps to its targets.
enum class StepRule { PerInterval, Spread, ToTarget };

// One integration algorithm: its code, the name hosts know it by, what it
// is, and how to make one.
struct AlgorithmEntry {
    int32_t code;
    const char* name;
    StepKind kind;
    StepRule stepRule;
    std::unique_ptr<Integrator> (*create)();

    // A run may step every kind but the placeholders.
    bool IsSupported() const { return kind != StepKind::Placeholder; }
};

// The algorithms a driver can create, looked up by code. The built-in
// registry holds the rows of IntegrationAlgorithms.def; a test builds one
// with a method of its own.
class AlgorithmRegistry {
public:
    explicit AlgorithmRegistry(std::vector<AlgorithmEntry> entries);
    static const AlgorithmRegistry& BuiltIn();

    // The entry with this code (the first, should two share one), or null.
    const AlgorithmEntry* Find(int32_t code) const;
    std::span<const AlgorithmEntry> Entries() const { return m_entries; }

private:
    std::vector<AlgorithmEntry> m_entries;
};
