/* The kit's defaults as a C model gets them: the initialiser is C only. */
#include "tarnsim/TarnSimModelKit.h"

TarnStandardVariables StandardDefaults(double end, double interval, int32_t algorithm);

TarnStandardVariables StandardDefaults(double end, double interval, int32_t algorithm) {
    TarnStandardVariables standard = TARN_STANDARD_VARIABLES(end, interval, algorithm);
    return standard;
}
