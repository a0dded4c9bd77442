/* The public headers are plain C: this file must compile as strict C99. */
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimMetadata.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

int tarnsim_header_check(void) {
    TarnSymbolValue value;
    TarnSymbolInfo info;
    value.raw = 0;
    info.numDimensions = 0;
    return (int)sizeof value + (int)info.numDimensions + (int)ScheduleOnFalling + (int)DebugPaused +
           (int)TarnGroupInternal;
}
