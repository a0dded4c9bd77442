/* The public headers are plain C: this file must compile as strict C99. */
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimDosing.h"
#include "tarnsim/TarnSimMetadata.h"
#include "tarnsim/TarnSimModelKit.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

int tarnsim_header_check(void) {
    TarnSymbolValue value;
    TarnSymbolInfo info;
    TarnDose dose;
    TarnStandardVariables standard;
    value.raw = 0;
    standard.tstop = 0.0;
    info.numDimensions = 0;
    dose.addl = 0;
    return (int)sizeof value + (int)info.numDimensions + (int)dose.addl + (int)ScheduleOnFalling +
           (int)DebugPaused + (int)TarnGroupInternal + (int)standard.tstop;
}
