#pragma once

#include <cmath>
#include <cstdio>
#include <string>

// A number in messages ("%g"), in listings ("%.10g"), or with all its digits
// ("%.17g"), as printf writes it; a NaN without the sign, which means nothing
// to a reader and varies with how the NaN arose.
inline std::string NumberText(double x, const char* format = "%g") {
    if (std::isnan(x))
        return "nan";
    char text[64];
    std::snprintf(text, sizeof text, format, x);
    return text;
}
