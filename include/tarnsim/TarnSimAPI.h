/*
 * TarnSimAPI.h - host interface of a tarnsim model library.
 *
 * A model library (libtarnsim.so carries the methanol model) is driven through
 * these C functions: bring the library up, create model instances, read and
 * write model variables by name and subscript, run the simulation and follow it
 * through callbacks.
 *
 * Threading rules
 * ---------------
 * - One run at a time per process. Instances of a compiled model share the
 *   model's storage, the table interpolator and the random generator, and the
 *   library has one execution manager that always runs the most recently
 *   created instance. Run one model at a time; use processes for parallel runs.
 * - TarnStart, TarnContinue and TarnDebugStart return at once and run the model
 *   on a worker thread owned by the library. All other run functions
 *   (TarnStartBlocking, TarnContinueBlocking, TarnPreStep, TarnStep,
 *   TarnRunToTime, TarnStepIncr) run the model on the calling thread and
 *   return when the run has ended.
 * - While a background run proceeds, another thread may call TarnStop, the
 *   debugger controls (TarnDebugBreak, TarnDebugStep, TarnDebugContinue,
 *   TarnDebugStop, TarnDebugSuspend, TarnDebugResume) and the value functions
 *   (a value read during a run is whatever the model holds at that moment; a
 *   write takes effect at the model's next use of the variable). Do not create,
 *   destroy, initialise or finalise, and do not add or remove callbacks, while
 *   a run is in progress.
 * - Callbacks arrive on the thread that runs the model: the worker thread for
 *   background runs, the calling thread for blocking runs. Exceptions: the
 *   ExecStarted notification of TarnStart and the ExecContinued notification of
 *   TarnContinue arrive on the caller's thread before the worker starts, and
 *   messages caused by a direct host call arrive on the caller's thread.
 * - Every execution state callback sees the transitions in the order they
 *   happened, and never on two threads at once. A transition made while a
 *   callback is still being told of an earlier one on another thread (a
 *   debugger control from a host thread while the worker reports its pause)
 *   reaches that callback from that thread, once its call returns.
 * - Callbacks may call back into this interface: read and write values, call
 *   TarnStop, or remove their own registration.
 *
 * Errors
 * ------
 * No function reports through a status code and none lets an exception out.
 * Invalid instance indices and variable numbers give neutral results (0, NULL,
 * false, -1.0, datatype 7, symbol type 14) and change nothing. Problems during
 * a run reach the status callbacks as text and, for failures inside the
 * model's equations, the execution state ExecError.
 */
#ifndef TARNSIM_TARNSIMAPI_H
#define TARNSIM_TARNSIMAPI_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TARN_API __attribute__((visibility("default")))
#else
#define TARN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Datatype codes of model variables. */
enum {
    TarnDatatypeShort = 0,
    TarnDatatypeLong = 1,
    TarnDatatypeRaw8 = 2,
    TarnDatatypeFloat = 3,
    TarnDatatypeDouble = 4,
    TarnDatatypeBool = 5,
    TarnDatatypeString = 6,
    TarnDatatypeInvalid = 7
};

typedef enum TarnExecutionState {
    ExecIdle = 0,
    ExecStarted = 1,
    ExecInitialized = 3,
    ExecFinished = 5,
    ExecDebugStarted = 6,
    ExecDebugFinished = 7,
    ExecDebugPaused = 8,
    ExecDebugContinued = 9,
    ExecError = 10,
    ExecContinued = 11,
    TarnExecutionStateForce32 = 0x7fffffff
} TarnExecutionState;

typedef enum TarnTickType {
    TickOutput = 0,
    TickDebug = 1,
    TarnTickTypeForce32 = 0x7fffffff
} TarnTickType;

typedef enum TarnDebugState {
    DebugOff = 0,
    DebugRunning = 1,
    DebugBreakRequested = 2,
    DebugPaused = 3,
    DebugStopRequested = 4,
    TarnDebugStateForce32 = 0x7fffffff
} TarnDebugState;

/* One value in its datatype's own representation at the start of the buffer;
   strings and whole arrays travel as the address of their storage. */
typedef union TarnSymbolValue {
    uint8_t bytes[8];
    int16_t shortValue;
    int32_t longValue;
    float floatValue;
    double doubleValue;
    bool boolValue;
    const char* stringValue;
    void* address;
    uint64_t raw;
} TarnSymbolValue;

typedef struct TarnSymbolInfo {
    uint32_t symbolType;
    uint32_t datatype;
    const char* name;
    uint32_t numDimensions;
    const uint32_t* dimensions;
    uint8_t attributeFlags[11];
    uint32_t derivativeVar;
    uint32_t initialConditionVar;
    uint32_t elementLength;
} TarnSymbolInfo;

typedef void (*TarnStatusCallback)(uint32_t index, uint32_t userData, const char* text);
typedef void (*TarnErrorCallback)(uint32_t index, uint32_t userData, uint32_t code,
                                  const char* text);
typedef void (*TarnTickCallback)(uint32_t index, uint32_t userData, TarnTickType type);
typedef void (*TarnDiscreteEventCallback)(uint32_t index, uint32_t userData, uint32_t section);
typedef void (*TarnSymbolWatchCallback)(uint32_t index, uint32_t userData, uint32_t var);
typedef void (*TarnExecutionStateCallback)(uint32_t index, uint32_t userData,
                                           TarnExecutionState oldState,
                                           TarnExecutionState newState);

/* ---- Library and instance lifecycle ---- */
TARN_API int32_t TarnGetVersion(void);
TARN_API void TarnInitialize(void);
TARN_API void TarnFinalize(void);
TARN_API uint32_t TarnCreate(void);
TARN_API void TarnDestroy(uint32_t index);
TARN_API void TarnCalcDeriv(uint32_t index, uint32_t section);

/* ---- Run control ---- */
TARN_API void TarnStart(uint32_t index);
TARN_API void TarnStartBlocking(uint32_t index);
TARN_API void TarnContinue(uint32_t index);
TARN_API void TarnContinueBlocking(uint32_t index);
TARN_API void TarnStop(uint32_t index);
TARN_API void TarnReinitialize(uint32_t index);
TARN_API void TarnPreStep(uint32_t index);
TARN_API void TarnStep(uint32_t index);
TARN_API void TarnRunToTime(uint32_t index, double time);
TARN_API void TarnStepIncr(uint32_t index, double increment);

/* ---- Symbol table ---- */
TARN_API uint32_t TarnGetNumberSymbols(void);
TARN_API uint32_t TarnGetSymbolIndex(const char* name);
TARN_API bool TarnGetSymbolInfo(uint32_t var, TarnSymbolInfo* info);
TARN_API const char* TarnGetSymbolName(uint32_t var);
TARN_API uint32_t TarnGetSymbolDatatype(uint32_t var);
TARN_API uint32_t TarnGetSymbolType(uint32_t var);
TARN_API void TarnGetSymbolDimensions(uint32_t var, uint32_t reserved, uint32_t dimensions[6]);
TARN_API int32_t TarnGetSymbolInitialValue(uint32_t index, uint32_t var, void* value);
TARN_API uint32_t TarnGetNumberDerivativeSections(void);
TARN_API uint32_t TarnGetNumberDiscreteSections(void);
TARN_API const char* TarnGetDerivativeSectionName(uint32_t section);
TARN_API const char* TarnGetDiscreteSectionName(uint32_t section);
TARN_API uint32_t TarnGetDerivativeSectionIndex(const char* name);
TARN_API uint32_t TarnGetDiscreteSectionIndex(const char* name);

/* ---- Tolerances and sync points ---- */
TARN_API void TarnSetRelativeError(uint32_t index, uint32_t var, double value);
TARN_API void TarnSetAbsoluteError(uint32_t index, uint32_t var, double value);
TARN_API double TarnGetRelativeError(uint32_t reserved, uint32_t var);
TARN_API double TarnGetAbsoluteError(uint32_t reserved, uint32_t var);
TARN_API void TarnSetDataBlock(uint32_t index, int32_t add, uint32_t reserved1, uint32_t reserved2,
                               int32_t count, double** times);

/* ---- Generic value access ---- */
TARN_API bool TarnGetSymbolValue(uint32_t index, uint32_t var, uint32_t* datatype,
                                 TarnSymbolValue* value, uint32_t dimensions[6]);
TARN_API void TarnSetSymbolValue(uint32_t index, uint32_t var, uint32_t datatype,
                                 TarnSymbolValue value, const uint32_t dimensions[6]);
TARN_API void TarnGetSymbolValueIndexed(uint32_t index, uint32_t var, uint32_t* datatype,
                                        TarnSymbolValue* value, const uint32_t subscripts[6]);
TARN_API void TarnSetSymbolValueIndexed(uint32_t index, uint32_t var, uint32_t datatype,
                                        const TarnSymbolValue* value, const uint32_t subscripts[6]);

/* ---- Typed value access: plain, Indexed and numbered (1 to 6 subscripts) ---- */
/* Short family */
TARN_API int32_t TarnGetShort(uint32_t index, uint32_t var);
TARN_API int32_t TarnGetShortIndexed(uint32_t index, uint32_t var, const uint32_t subscripts[6]);
TARN_API int32_t TarnGetShort1(uint32_t index, uint32_t var, uint32_t s1);
TARN_API int32_t TarnGetShort2(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2);
TARN_API int32_t TarnGetShort3(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3);
TARN_API int32_t TarnGetShort4(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                               uint32_t s4);
TARN_API int32_t TarnGetShort5(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                               uint32_t s4, uint32_t s5);
TARN_API int32_t TarnGetShort6(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                               uint32_t s4, uint32_t s5, uint32_t s6);
TARN_API void TarnSetShort(uint32_t index, uint32_t var, int32_t value);
TARN_API void TarnSetShortIndexed(uint32_t index, uint32_t var, int32_t value,
                                  const uint32_t subscripts[6]);
TARN_API void TarnSetShort1(uint32_t index, uint32_t var, int32_t value, uint32_t s1);
TARN_API void TarnSetShort2(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2);
TARN_API void TarnSetShort3(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                            uint32_t s3);
TARN_API void TarnSetShort4(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                            uint32_t s3, uint32_t s4);
TARN_API void TarnSetShort5(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                            uint32_t s3, uint32_t s4, uint32_t s5);
TARN_API void TarnSetShort6(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                            uint32_t s3, uint32_t s4, uint32_t s5, uint32_t s6);

/* Long family */
TARN_API int32_t TarnGetLong(uint32_t index, uint32_t var);
TARN_API int32_t TarnGetLongIndexed(uint32_t index, uint32_t var, const uint32_t subscripts[6]);
TARN_API int32_t TarnGetLong1(uint32_t index, uint32_t var, uint32_t s1);
TARN_API int32_t TarnGetLong2(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2);
TARN_API int32_t TarnGetLong3(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3);
TARN_API int32_t TarnGetLong4(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                              uint32_t s4);
TARN_API int32_t TarnGetLong5(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                              uint32_t s4, uint32_t s5);
TARN_API int32_t TarnGetLong6(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                              uint32_t s4, uint32_t s5, uint32_t s6);
TARN_API void TarnSetLong(uint32_t index, uint32_t var, int32_t value);
TARN_API void TarnSetLongIndexed(uint32_t index, uint32_t var, int32_t value,
                                 const uint32_t subscripts[6]);
TARN_API void TarnSetLong1(uint32_t index, uint32_t var, int32_t value, uint32_t s1);
TARN_API void TarnSetLong2(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2);
TARN_API void TarnSetLong3(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                           uint32_t s3);
TARN_API void TarnSetLong4(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                           uint32_t s3, uint32_t s4);
TARN_API void TarnSetLong5(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                           uint32_t s3, uint32_t s4, uint32_t s5);
TARN_API void TarnSetLong6(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                           uint32_t s3, uint32_t s4, uint32_t s5, uint32_t s6);

/* Float family */
TARN_API float TarnGetFloat(uint32_t index, uint32_t var);
TARN_API float TarnGetFloatIndexed(uint32_t index, uint32_t var, const uint32_t subscripts[6]);
TARN_API float TarnGetFloat1(uint32_t index, uint32_t var, uint32_t s1);
TARN_API float TarnGetFloat2(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2);
TARN_API float TarnGetFloat3(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3);
TARN_API float TarnGetFloat4(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                             uint32_t s4);
TARN_API float TarnGetFloat5(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                             uint32_t s4, uint32_t s5);
TARN_API float TarnGetFloat6(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                             uint32_t s4, uint32_t s5, uint32_t s6);
TARN_API void TarnSetFloat(uint32_t index, uint32_t var, float value);
TARN_API void TarnSetFloatIndexed(uint32_t index, uint32_t var, float value,
                                  const uint32_t subscripts[6]);
TARN_API void TarnSetFloat1(uint32_t index, uint32_t var, float value, uint32_t s1);
TARN_API void TarnSetFloat2(uint32_t index, uint32_t var, float value, uint32_t s1, uint32_t s2);
TARN_API void TarnSetFloat3(uint32_t index, uint32_t var, float value, uint32_t s1, uint32_t s2,
                            uint32_t s3);
TARN_API void TarnSetFloat4(uint32_t index, uint32_t var, float value, uint32_t s1, uint32_t s2,
                            uint32_t s3, uint32_t s4);
TARN_API void TarnSetFloat5(uint32_t index, uint32_t var, float value, uint32_t s1, uint32_t s2,
                            uint32_t s3, uint32_t s4, uint32_t s5);
TARN_API void TarnSetFloat6(uint32_t index, uint32_t var, float value, uint32_t s1, uint32_t s2,
                            uint32_t s3, uint32_t s4, uint32_t s5, uint32_t s6);

/* Double family */
TARN_API double TarnGetDouble(uint32_t index, uint32_t var);
TARN_API double TarnGetDoubleIndexed(uint32_t index, uint32_t var, const uint32_t subscripts[6]);
TARN_API double TarnGetDouble1(uint32_t index, uint32_t var, uint32_t s1);
TARN_API double TarnGetDouble2(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2);
TARN_API double TarnGetDouble3(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3);
TARN_API double TarnGetDouble4(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                               uint32_t s4);
TARN_API double TarnGetDouble5(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                               uint32_t s4, uint32_t s5);
TARN_API double TarnGetDouble6(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                               uint32_t s4, uint32_t s5, uint32_t s6);
TARN_API void TarnSetDouble(uint32_t index, uint32_t var, double value);
TARN_API void TarnSetDoubleIndexed(uint32_t index, uint32_t var, double value,
                                   const uint32_t subscripts[6]);
TARN_API void TarnSetDouble1(uint32_t index, uint32_t var, double value, uint32_t s1);
TARN_API void TarnSetDouble2(uint32_t index, uint32_t var, double value, uint32_t s1, uint32_t s2);
TARN_API void TarnSetDouble3(uint32_t index, uint32_t var, double value, uint32_t s1, uint32_t s2,
                             uint32_t s3);
TARN_API void TarnSetDouble4(uint32_t index, uint32_t var, double value, uint32_t s1, uint32_t s2,
                             uint32_t s3, uint32_t s4);
TARN_API void TarnSetDouble5(uint32_t index, uint32_t var, double value, uint32_t s1, uint32_t s2,
                             uint32_t s3, uint32_t s4, uint32_t s5);
TARN_API void TarnSetDouble6(uint32_t index, uint32_t var, double value, uint32_t s1, uint32_t s2,
                             uint32_t s3, uint32_t s4, uint32_t s5, uint32_t s6);

/* Bool family */
TARN_API bool TarnGetBool(uint32_t index, uint32_t var);
TARN_API bool TarnGetBoolIndexed(uint32_t index, uint32_t var, const uint32_t subscripts[6]);
TARN_API bool TarnGetBool1(uint32_t index, uint32_t var, uint32_t s1);
TARN_API bool TarnGetBool2(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2);
TARN_API bool TarnGetBool3(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3);
TARN_API bool TarnGetBool4(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                           uint32_t s4);
TARN_API bool TarnGetBool5(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                           uint32_t s4, uint32_t s5);
TARN_API bool TarnGetBool6(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2, uint32_t s3,
                           uint32_t s4, uint32_t s5, uint32_t s6);
TARN_API void TarnSetBool(uint32_t index, uint32_t var, int32_t value);
TARN_API void TarnSetBoolIndexed(uint32_t index, uint32_t var, int32_t value,
                                 const uint32_t subscripts[6]);
TARN_API void TarnSetBool1(uint32_t index, uint32_t var, int32_t value, uint32_t s1);
TARN_API void TarnSetBool2(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2);
TARN_API void TarnSetBool3(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                           uint32_t s3);
TARN_API void TarnSetBool4(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                           uint32_t s3, uint32_t s4);
TARN_API void TarnSetBool5(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                           uint32_t s3, uint32_t s4, uint32_t s5);
TARN_API void TarnSetBool6(uint32_t index, uint32_t var, int32_t value, uint32_t s1, uint32_t s2,
                           uint32_t s3, uint32_t s4, uint32_t s5, uint32_t s6);

/* String family */
TARN_API const char* TarnGetString(uint32_t index, uint32_t var);
TARN_API const char* TarnGetStringIndexed(uint32_t index, uint32_t var,
                                          const uint32_t subscripts[6]);
TARN_API const char* TarnGetString1(uint32_t index, uint32_t var, uint32_t s1);
TARN_API const char* TarnGetString2(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2);
TARN_API const char* TarnGetString3(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2,
                                    uint32_t s3);
TARN_API const char* TarnGetString4(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2,
                                    uint32_t s3, uint32_t s4);
TARN_API const char* TarnGetString5(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2,
                                    uint32_t s3, uint32_t s4, uint32_t s5);
TARN_API const char* TarnGetString6(uint32_t index, uint32_t var, uint32_t s1, uint32_t s2,
                                    uint32_t s3, uint32_t s4, uint32_t s5, uint32_t s6);
TARN_API void TarnSetString(uint32_t index, uint32_t var, const char* value);
TARN_API void TarnSetStringIndexed(uint32_t index, uint32_t var, const char* value,
                                   const uint32_t subscripts[6]);
TARN_API void TarnSetString1(uint32_t index, uint32_t var, const char* value, uint32_t s1);
TARN_API void TarnSetString2(uint32_t index, uint32_t var, const char* value, uint32_t s1,
                             uint32_t s2);
TARN_API void TarnSetString3(uint32_t index, uint32_t var, const char* value, uint32_t s1,
                             uint32_t s2, uint32_t s3);
TARN_API void TarnSetString4(uint32_t index, uint32_t var, const char* value, uint32_t s1,
                             uint32_t s2, uint32_t s3, uint32_t s4);
TARN_API void TarnSetString5(uint32_t index, uint32_t var, const char* value, uint32_t s1,
                             uint32_t s2, uint32_t s3, uint32_t s4, uint32_t s5);
TARN_API void TarnSetString6(uint32_t index, uint32_t var, const char* value, uint32_t s1,
                             uint32_t s2, uint32_t s3, uint32_t s4, uint32_t s5, uint32_t s6);

/* ---- Callbacks ---- */
TARN_API void TarnAddStatusCallback(uint32_t index, uint32_t userData, TarnStatusCallback function);
TARN_API void TarnRemoveStatusCallback(uint32_t index, uint32_t userData,
                                       TarnStatusCallback function);
TARN_API void TarnAddErrorCallback(uint32_t index, uint32_t userData, TarnErrorCallback function);
TARN_API void TarnRemoveErrorCallback(uint32_t index, uint32_t userData,
                                      TarnErrorCallback function);
TARN_API void TarnAddTickCallbackFunction(uint32_t index, uint32_t userData,
                                          TarnTickCallback function);
TARN_API void TarnRemoveTickCallbackFunction(uint32_t index, uint32_t userData,
                                             TarnTickCallback function);
TARN_API void TarnAddDiscreteEventCallbackFunction(uint32_t index, uint32_t userData,
                                                   uint32_t section,
                                                   TarnDiscreteEventCallback function);
TARN_API void TarnRemoveDiscreteEventCallbackFunction(uint32_t index, uint32_t userData,
                                                      uint32_t section,
                                                      TarnDiscreteEventCallback function);
TARN_API void TarnAddSymbolWatchCallback(uint32_t index, uint32_t userData, uint32_t var,
                                         TarnSymbolWatchCallback function);
TARN_API void TarnRemoveSymbolWatchCallback(uint32_t index, uint32_t userData, uint32_t var,
                                            TarnSymbolWatchCallback function);
TARN_API void TarnAddExecutionStateChangeCallbackFunction(uint32_t index, uint32_t userData,
                                                          TarnExecutionStateCallback function);
TARN_API void TarnRemoveExecutionStateChangeCallbackFunction(uint32_t index, uint32_t userData,
                                                             TarnExecutionStateCallback function);

/* ---- Debugger (models compiled with line information) ---- */
TARN_API void TarnDebugStart(uint32_t index);
TARN_API void TarnDebugBreak(uint32_t index);
TARN_API void TarnDebugStep(uint32_t index);
TARN_API void TarnDebugContinue(uint32_t index);
TARN_API void TarnDebugStop(uint32_t index);
TARN_API void TarnDebugSuspend(uint32_t index);
TARN_API void TarnDebugResume(uint32_t index);
TARN_API void TarnDebugAddBreakpoint(uint32_t index, uint32_t line, const char* fileName,
                                     const char* blockName);
TARN_API void TarnDebugRemoveBreakpoint(uint32_t index, uint32_t line, const char* fileName,
                                        const char* blockName);
TARN_API void TarnDebugClearAllBreakpoints(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif /* TARNSIM_TARNSIMAPI_H */
