#pragma once

#include <cstdio>
#include <string>

// A number in messages ("%g"), in listings ("%.10g"), or with all its digits
// ("%.17g"), as printf writes it.
inline std::string NumberText(double x, const char* format = "%g") {
    char text[64];
    std::snprintf(text, sizeof text, format, x);
    return text;
}
