/*
 * TarnSimModelKit.h - the model kit: what every compiled model has in common,
 * so that its author writes only the model.
 *
 * A model keeps its variables in one structure, in registration order: the
 * independent variable, the states, one derivative per state, one initial
 * condition per state, its other variables, and last the standard variables
 * (TarnStandardVariables: the end time tstop and the control block). It
 * describes its own variables in a table of TarnModelVariable, built with the
 * TARN_* macros below, and hands the table to TarnSimRegisterModel,
 * TarnSimBindModel and TarnSimRunModel, which register, bind and run it with
 * the standard variables. Every instance is bound to the same storage.
 *
 * The macros take the storage object and a member's name; the member's type
 * (double, int32_t or bool) gives the datatype. They need C11.
 */
#ifndef TARNSIM_TARNSIMMODELKIT_H
#define TARNSIM_TARNSIMMODELKIT_H

#include "tarnsim/TarnSimRuntimeAPI.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a compiled model holds in a variable it has not computed yet; hosts
   show such a value as not computed. */
#define TARN_NOT_COMPUTED 5.5555e33
#define TARN_NOT_COMPUTED_LONG 55555555

/* Symbol types of a model's own variables. */
enum {
    TarnSymbolIndependent = 0,
    TarnSymbolState = 2,
    TarnSymbolDerivative = 3,
    TarnSymbolInitialCondition = 4,
    TarnSymbolVariable = 5
};

/* The variables every model registers last: the end time, which hosts find
   by its name, then the control block, whose 47 variables the runtime finds
   by position and binds its run settings to. */
typedef struct TarnStandardVariables {
    double tstop; /* end of the run */
    double cint;  /* communication interval: time between output points */
    int32_t ialg; /* integration algorithm */
    int32_t nstp; /* steps per communication interval of the fixed-step methods */
    double maxt;  /* largest step */
    double mint;  /* smallest step, and the state events' location tolerance */
    /* run flags, written by the runtime */
    bool zzierr;
    bool zzstopflag;
    bool zzrnfl;
    int32_t zznist;
    int32_t zznblk;
    bool zzfrfl;
    bool zzjefl;
    int32_t zzndst;
    int32_t zzicon;
    bool zzicfl;
    int32_t zznavr;
    int32_t zzinstidx;
    bool zzstepstop;
    /* run options */
    int32_t nciout;
    int32_t cioitg;
    bool cjvitg;
    double cssitg;
    bool dpsitg;
    bool ecsitg;
    bool fdeitg;
    int32_t mxoitg;
    bool nrwitg;
    bool nxeitg;
    double tjnitg;
    bool tsmitg;
    bool weditg;
    bool wesitg;
    bool wnditg;
    bool wxditg;
    bool cieitg;
    int32_t ubwitg;
    int32_t lbwitg;
    int32_t omfitg;
    int32_t cmd;
    int32_t dis;
    int32_t ndbug;
    int32_t plt;
    int32_t prn;
    int32_t malprn;
    int32_t rrr;
    int32_t save;
    double zzticg; /* start time */
} TarnStandardVariables;

/* The standard variables with the runtime's defaults, given the end time, the
   communication interval and the algorithm code. Traces are off: hosts switch
   on what they show. The values the runtime writes during a run read as not
   computed until then. */
#define TARN_STANDARD_VARIABLES(end, interval, algorithm)                                          \
    {                                                                                              \
        .tstop = (end), .cint = (interval), .ialg = (algorithm), .nstp = 10, .maxt = 1e9,          \
        .mint = 1e-9, .nciout = 1, .cioitg = TARN_NOT_COMPUTED_LONG, .cjvitg = true,               \
        .cssitg = TARN_NOT_COMPUTED, .mxoitg = 6, .tjnitg = 0.2, .cieitg = true, .ubwitg = -1,     \
        .lbwitg = -1, .omfitg = 222                                                                \
    }

/* One of the model's own variables: where it lives and what it means. */
typedef struct TarnModelVariable {
    const char* name;
    uint32_t datatype;
    uint32_t symbolType;
    void* address;
    double relativeTolerance; /* for states; not greater than 0: the runtime's default */
    double absoluteTolerance;
    uint32_t group; /* a TarnGroup code of TarnSimMetadata.h */
    const char* unit;
    const char* description;
} TarnModelVariable;

#define TARN_DATATYPE(x)                                                                           \
    _Generic((x), double : TarnDatatypeDouble, int32_t : TarnDatatypeLong, bool : TarnDatatypeBool)
#define TARN_ENTRY(storage, member, symbolType, rtol, atol, group, unit, text)                     \
    {                                                                                              \
#member, TARN_DATATYPE((storage).member), symbolType, &(storage).member, rtol, atol,       \
            group, unit, text                                                                      \
    }
/* The independent variable; its unit is that of tstop, cint and the steps. */
#define TARN_INDEPENDENT(storage, member, unit, text)                                              \
    TARN_ENTRY(storage, member, TarnSymbolIndependent, -1.0, -1.0, TarnGroupOutput, unit, text)
#define TARN_STATE(storage, member, rtol, atol, unit, text)                                        \
    TARN_ENTRY(storage, member, TarnSymbolState, rtol, atol, TarnGroupState, unit, text)
#define TARN_DERIVATIVE(storage, member, unit, text)                                               \
    TARN_ENTRY(storage, member, TarnSymbolDerivative, -1.0, -1.0, TarnGroupInternal, unit, text)
#define TARN_INITIAL_CONDITION(storage, member, unit, text)                                        \
    TARN_ENTRY(storage, member, TarnSymbolInitialCondition, -1.0, -1.0, TarnGroupInternal, unit,   \
               text)
#define TARN_VARIABLE(storage, member, group, unit, text)                                          \
    TARN_ENTRY(storage, member, TarnSymbolVariable, -1.0, -1.0, group, unit, text)

typedef struct TarnModel {
    /* The independent variable, the states, their derivatives, their initial
       conditions, then the model's other variables. */
    const TarnModelVariable* variables;
    uint32_t numVariables;
    uint32_t numDiscreteSections;
    TarnStandardVariables* standard;
    TarnSimInitializeFn initialize; /* calls TarnSimBindModel */
    TarnSimSimulationFn simulate;   /* calls TarnSimRunModel */
    TarnSimSectionFn section;
    /* Run at the start of a fresh run, before the equations are first
       evaluated: initial conditions, first events. NULL for none. */
    void (*initial)(uint32_t instance);
} TarnModel;

/* From TarnSimMain: registers the model's variables, then the standard ones
   with their units (the independent variable's for the times), descriptions
   and groups. A table out of order (see above), or whose states are not
   contiguous doubles, gets counts that do not fit, so hosts refuse to run it. */
void TarnSimRegisterModel(const TarnModel* model);
/* The initialise entry point's work: binds every variable; returns the instance. */
uint32_t TarnSimBindModel(uint32_t instance, const TarnModel* model);
/* The simulation entry point's work: a fresh run initialises the instance,
   runs the initial section and evaluates the equations (a continued run keeps
   its state); then one communication interval after another until tstop, or
   until a host stops the run. */
void TarnSimRunModel(uint32_t instance, const TarnModel* model);

#ifdef __cplusplus
}
#endif

#endif /* TARNSIM_TARNSIMMODELKIT_H */
