/* The package's view of a model library: the host functions it calls,
   resolved at run time, and the instances R holds. */
#ifndef TARNSIM_R_TARNSIM_H
#define TARNSIM_R_TARNSIM_H

#include "tarnsim_config.h" /* written by configure: the host interface header */

#include <Rinternals.h>
#include <stddef.h>

typedef struct TarnApi {
    int32_t (*TarnGetVersion)(void);
    void (*TarnInitialize)(void);
    uint32_t (*TarnCreate)(void);
    void (*TarnDestroy)(uint32_t);
    void (*TarnStartBlocking)(uint32_t);
    void (*TarnStop)(uint32_t);
    uint32_t (*TarnGetNumberSymbols)(void);
    bool (*TarnGetSymbolInfo)(uint32_t, TarnSymbolInfo*);
    void (*TarnGetSymbolValueIndexed)(uint32_t, uint32_t, uint32_t*, TarnSymbolValue*,
                                      const uint32_t[6]);
    void (*TarnSetSymbolValueIndexed)(uint32_t, uint32_t, uint32_t, const TarnSymbolValue*,
                                      const uint32_t[6]);
    void (*TarnSetRelativeError)(uint32_t, uint32_t, double);
    void (*TarnSetAbsoluteError)(uint32_t, uint32_t, double);
    double (*TarnGetRelativeError)(uint32_t, uint32_t);
    double (*TarnGetAbsoluteError)(uint32_t, uint32_t);
    void (*TarnAddStatusCallback)(uint32_t, uint32_t, TarnStatusCallback);
    void (*TarnAddTickCallbackFunction)(uint32_t, uint32_t, TarnTickCallback);
    void (*TarnAddExecutionStateChangeCallbackFunction)(uint32_t, uint32_t,
                                                        TarnExecutionStateCallback);
} TarnApi;

/* One saved element of a variable: its value bytes, or its text. */
typedef struct TarnSavedElement {
    uint32_t var;
    uint32_t datatype;
    uint32_t subscripts[6];
    TarnSymbolValue value;
    char* text;
} TarnSavedElement;

typedef struct TarnLibrary {
    void* handle;
    TarnApi api;
    uint32_t numSymbols;
    /* The instance the library's execution manager runs: the latest created. */
    uint32_t latest;
    /* The variables as the library came up, so that a new model starts from them. */
    TarnSavedElement* defaults;
    size_t numDefaults;
    double* relativeErrors;
    double* absoluteErrors;
    int defaultsCaptured;
    struct TarnLibrary* next;
} TarnLibrary;

typedef struct TarnInstance {
    TarnLibrary* library;
    uint32_t index; /* 0 once destroyed */
} TarnInstance;

/* library.c */
TarnLibrary* tarn_library(SEXP pointer);
void tarn_capture_defaults(TarnLibrary* library, uint32_t index);
void tarn_restore_defaults(TarnLibrary* library, uint32_t index);
/* Element count of a variable, 1 for a scalar. */
size_t tarn_element_count(const uint32_t dimensions[6]);
/* Steps subscripts to the next element, first subscript fastest; 0 after the last. */
int tarn_next_subscripts(uint32_t subscripts[6], const uint32_t dimensions[6]);

/* instance.c */
TarnInstance* tarn_instance(SEXP pointer);
void tarn_destroy(TarnInstance* instance);

/* run.c */
int tarn_run_in_progress(void);
void tarn_register_callbacks(TarnLibrary* library, uint32_t index);
/* Destroys the instance now, or after the run when one is in progress. */
void tarn_destroy_when_idle(TarnLibrary* library, uint32_t index);

/* values.c */
double tarn_value_as_double(uint32_t datatype, const TarnSymbolValue* value);

/* .Call entry points */
SEXP tarnsim_default_library(void);
SEXP tarnsim_load(SEXP path);
SEXP tarnsim_symbols(SEXP library);
SEXP tarnsim_create(SEXP library);
SEXP tarnsim_destroy(SEXP instance);
SEXP tarnsim_state(SEXP instance);
SEXP tarnsim_get(SEXP instance, SEXP var, SEXP subscripts);
SEXP tarnsim_set(SEXP instance, SEXP var, SEXP subscripts, SEXP value);
SEXP tarnsim_set_tolerance(SEXP instance, SEXP var, SEXP relative, SEXP value);
SEXP tarnsim_run(SEXP instance, SEXP vars, SEXP subscripts, SEXP timeVar, SEXP every);

#endif
