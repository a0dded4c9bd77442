#pragma once

#include <cstdint>
#include <limits>

// The rules of the language's switches, limiters and sign functions.
class DiscreteFunctions {
public:
    static int32_t LogicalSwitch(bool p, int32_t a, int32_t b);
    static double RealSwitch(bool p, double a, double b);
    static double FunctionSwitch(double p, double a, double b, double c);
    static double DeadSpace(double lo, double hi, double x);
    static double Limiter(double lo, double hi, double x, bool soft);
    static int32_t Modulus(int32_t a, int32_t b);
    static int32_t Sgn(double x);
    static double Quantizer(double p, double x);
    static double Sign(double a, double b);

    // x toward zero; NaN and values outside the 32-bit range give the most
    // negative integer, as the processor's own conversion does. Inline: the
    // time sources call it in every evaluation of the model.
    static int32_t ToInt32(double x) {
        if (x > -2147483649.0 && x < 2147483648.0)
            return static_cast<int32_t>(x);
        return std::numeric_limits<int32_t>::min();
    }
};
