/*
 * TarnSimMetadata.h - what a model's variables mean: unit, description, group.
 *
 * Host functions of a model library, exported beside those of TarnSimAPI.h
 * and following its conventions: no status codes, and an invalid variable
 * number gives a neutral result (NULL, TarnGroupInvalid) and changes nothing.
 *
 * A model declares its metadata with TarnSimSetVariableMetadata
 * (TarnSimRuntimeAPI.h). A variable the model says nothing about has an empty
 * unit and description; its group is TarnGroupInternal when its name is one
 * the model compiler generates (z followed by five digits, or beginning with
 * zz), else TarnGroupUnspecified.
 *
 * Units are free text. TARN_UNIT_DIMENSIONLESS marks a pure number (a
 * fraction, a count, a switch); TARN_UNIT_NOT_STATED marks a quantity whose
 * unit the model does not settle. An empty unit means nothing was declared.
 *
 * The strings belong to the library and stay valid until the model registers
 * again (TarnInitialize) or the library is unloaded.
 */
#ifndef TARNSIM_TARNSIMMETADATA_H
#define TARNSIM_TARNSIMMETADATA_H

#include "tarnsim/TarnSimAPI.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What part a variable plays for the user of a model. */
enum {
    TarnGroupUnspecified = 0,
    TarnGroupParameter = 1, /* set before a run, fixed during it */
    TarnGroupInput = 2,     /* exposure or other driving quantity set by the user */
    TarnGroupDose = 3,      /* an amount or rate given to the body */
    TarnGroupState = 4,     /* integrated by the model */
    TarnGroupOutput = 5,    /* computed by the model for the user to read */
    TarnGroupInternal = 6,  /* the model's own bookkeeping; hidden by listings */
    TarnGroupInvalid = 7
};

#define TARN_UNIT_DIMENSIONLESS "1"
#define TARN_UNIT_NOT_STATED "not stated"

TARN_API const char* TarnGetSymbolUnit(uint32_t var);
TARN_API const char* TarnGetSymbolDescription(uint32_t var);
TARN_API uint32_t TarnGetSymbolGroup(uint32_t var);
/* "unspecified", "parameter", "input", "dose", "state", "output" or
   "internal"; NULL for any other code. */
TARN_API const char* TarnGetGroupName(uint32_t group);

#ifdef __cplusplus
}
#endif

#endif /* TARNSIM_TARNSIMMETADATA_H */
