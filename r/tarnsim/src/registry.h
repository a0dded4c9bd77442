/* The bottom layer of the package's C side: a model library's host
   functions, resolved at run time, and the registry of the instances R holds.
   It knows nothing of values or runs; the run layer hands it its callbacks. */
#ifndef TARNSIM_R_REGISTRY_H
#define TARNSIM_R_REGISTRY_H

#include "tarnsim_config.h" /* written by configure: the host interface header */

#include <Rinternals.h>
#include <stddef.h>

typedef struct TarnApi {
    int32_t (*TarnGetVersion)(void);
    void (*TarnInitialize)(void);
    uint32_t (*TarnCreate)(void);
    void (*TarnDestroy)(uint32_t);
    void (*TarnStartBlocking)(uint32_t);
    void (*TarnContinueBlocking)(uint32_t);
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
    /* What the variables mean; NULL in a library built before models could say. */
    const char* (*TarnGetSymbolUnit)(uint32_t);
    const char* (*TarnGetSymbolDescription)(uint32_t);
    uint32_t (*TarnGetSymbolGroup)(uint32_t);
    const char* (*TarnGetGroupName)(uint32_t);
    /* Host-side dosing; NULL in a library built before it. */
    bool (*TarnDoseAdd)(uint32_t, const TarnDose*);
    void (*TarnDoseClear)(uint32_t);
    uint32_t (*TarnDoseGetNumberScheduled)(uint32_t);
    uint32_t (*TarnDoseGetNumberGiven)(uint32_t);
    bool (*TarnDoseGetGiven)(uint32_t, uint32_t, TarnDose*);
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

/* The callbacks every new instance gets: the run layer's. */
typedef struct TarnRunCallbacks {
    TarnStatusCallback status;
    TarnTickCallback tick;
    TarnExecutionStateCallback state;
} TarnRunCallbacks;
void tarn_registry_set_callbacks(const TarnRunCallbacks* callbacks);

/* One run at a time per process. While it goes, an instance R lets go of is
   destroyed only once it has ended. */
int tarn_registry_running(void);
void tarn_registry_begin_run(void);
void tarn_registry_end_run(void);

#endif
