#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The integration algorithms a user may choose, by name or code: the rows
// of the runtime's algorithm table that are not placeholders. The table is
// shared as data, so this host still links none of the runtime.
class AlgorithmNames {
public:
    // The code of a name (letter case ignored) or of a code written in
    // decimal, or nothing for a text that names no row one may choose.
    static std::optional<int32_t> Code(const std::string& text);
    // The name of a code, or "ialg CODE" for a code without one.
    static std::string Name(long code);
    // Fixed-step methods need at least one step per communication interval.
    static bool IsFixedStep(long code);
    // "adams (1), gear (2), ...", in code order.
    static std::string List();
};
