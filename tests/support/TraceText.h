#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// How many lines of a trace are exactly `line`.
inline int32_t CountLines(const std::string& text, const std::string& line) {
    int32_t count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, line) == 0)
            ++count;
        start = end + 1;
    }
    return count;
}

} // namespace testsupport
