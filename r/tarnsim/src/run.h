/* Runs on R's thread: the top layer, above values and the registry. */
#ifndef TARNSIM_R_RUN_H
#define TARNSIM_R_RUN_H

#include "values.h"

/* Hands the registry the callbacks that record a run. */
void tarn_run_init(void);

#endif
