/* Values of model variables as R vectors: above the registry, below runs. */
#ifndef TARNSIM_R_VALUES_H
#define TARNSIM_R_VALUES_H

#include "registry.h"

/* A numeric value as a double; NA for other datatypes. */
double tarn_value_as_double(uint32_t datatype, const TarnSymbolValue* value);

#endif
