/*
 * TarnSimRuntimeAPI.h - interface between a compiled model and the tarnsim runtime.
 *
 * For authors of compiled models (and of model compilers). The model registers
 * itself from TarnSimMain(), binds its storage in its initialise entry point,
 * calls TarnSimIntegrate once per communication interval from its simulation
 * section, and evaluates the language's built-in functions through the
 * operators below. None of these functions is exported from a model library.
 */
#ifndef TARNSIM_TARNSIMRUNTIMEAPI_H
#define TARNSIM_TARNSIMRUNTIMEAPI_H

#include "tarnsim/TarnSimMetadata.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum TarnScheduleType {
    ScheduleAtTime = 0,
    ScheduleOnCrossing = 1,
    ScheduleOnRising = 2,
    ScheduleOnFalling = 3,
    TarnScheduleTypeForce32 = 0x7fffffff
} TarnScheduleType;

/* Section codes passed to the model's section entry. */
enum {
    TarnSectionDestroy = 1,
    TarnSectionIntervalStart = 2,
    TarnSectionDerivative = 500,
    TarnSectionDiscreteBase = 1000
};

typedef uint32_t (*TarnSimInitializeFn)(uint32_t instance);
typedef void (*TarnSimSimulationFn)(uint32_t instance);
typedef void (*TarnSimSectionFn)(uint32_t instance, uint32_t code);

/* ---- Entry point every model provides ---- */
void TarnSimMain(void);

/* ---- Registration ---- */
void TarnSimSetSystemInfo(uint32_t numVariables, uint32_t numOdeStateVars, uint32_t numAlgStateVars,
                          uint32_t numDelayStateVars, uint32_t numOtherVars,
                          uint32_t numDerivativeSections, uint32_t numDiscreteSections,
                          TarnSimInitializeFn initializeFn, TarnSimSimulationFn simulationFn,
                          TarnSimSectionFn sectionFn, uint32_t userDataSize);
void TarnSimSetVariableDescriptor(uint32_t var, const char* name, uint32_t datatype,
                                  uint32_t symbolType, uint32_t dim1, uint32_t dim2, uint32_t dim3,
                                  uint32_t dim4, uint32_t dim5, uint32_t dim6,
                                  double relativeTolerance, double absoluteTolerance);
void TarnSimSetVariableExtendedInfo(uint32_t var, uint32_t flag0, uint32_t flag1, uint32_t flag2,
                                    uint32_t flag3, uint32_t flag4, uint32_t flag5, uint32_t flag6,
                                    uint32_t flag7, uint32_t flag8, uint32_t flag9, uint32_t flag10,
                                    uint32_t sectionTag, uint32_t elementLength);
/* Optional, for any variable after TarnSimSetSystemInfo: its group (a
   TarnGroup code of TarnSimMetadata.h), its unit and what it means. The texts
   are copied; NULL leaves a text empty. A model that never calls this still
   runs, and hosts show empty fields. */
void TarnSimSetVariableMetadata(uint32_t var, uint32_t group, const char* unit,
                                const char* description);
void TarnSimSetVariablePointer(uint32_t instance, uint32_t var, void* address);
void* TarnSimGetUserDataBlock(uint32_t instance);

/* ---- Run-time calls ---- */
void TarnSimIntegrate(uint32_t instance);
bool TarnSimScheduleEvent(uint32_t instance, uint32_t id, uint32_t section, TarnScheduleType type,
                          double value, bool* flag);
void TarnSimDiscreteEventOccurred(uint32_t instance, uint32_t section);
void TarnSimSetIntervalEvent(uint32_t instance, uint32_t id, uint32_t section, double* interval);

/* ---- Signal, switching and rounding operators ---- */
double step(double t, double tz);
double ramp(double t, double tz);
double pulse(double t, double tz, double p, double w);
double harm(double t, double tz, double w, double phase);
double bound(double lo, double hi, double x);
double dead(double lo, double hi, double x);
double fcnsw(double p, double a, double b, double c);
int32_t lsw(int32_t p, int32_t a, int32_t b);
double rsw(int32_t p, double a, double b);
double qntzr(double p, double x);
double sign(double a, double b);
double sgn(double x);
double dim(double a, double b);
double zzmax(double a, double b);
double zzmin(double a, double b);
double aint(double x);
double anint(double x);
int32_t nint(double x);
int32_t zzint(double x);
double mod(double a, double b);
double ssqrt(double x);
/* glibc's <math.h> declares a one-argument fsqrt (C2x) whenever _GNU_SOURCE
   is defined, as it always is for g++. The operator keeps its link name
   "fsqrt"; such code reaches it as TarnFsqrt. */
#if defined(__cplusplus) || defined(_GNU_SOURCE)
double TarnFsqrt(double x, double e) __asm__("fsqrt");
#else
double fsqrt(double x, double e);
#endif
double dble(float x);
double real(double x);

/* ---- Integration, delay and control operators ---- */
double zzlimf(double* state, double rate, double lo, double hi);
void zzdlim(uint32_t instance, double* out, double* offset, double* offsetInit, double x,
            double rate, double lo, double hi);
void zzbkls(double* out, double* held, double ic, double halfWidth, double input);
void zzxdot(uint32_t instance, double input, double ic, double* out, double* prevInput,
            double* prevTime, double* value);
void zzexp(uint32_t instance, double tau, double ic, int32_t on, char* prevOn, double* out,
           double* origin, double* last);
void zzdlym(uint32_t instance, double input, double ic, double delay, int32_t n, double minSpacing,
            double* out, double* times, double* values, int32_t* head, int32_t* cursor,
            char* pending);
void zzicst(double* out, double value);
double zztable(double* data, int32_t ndim, int32_t n1, int32_t n2, int32_t n3, double x, double y,
               double z);
void zznits(uint32_t instance, const char* ignored);
void zzrset(uint32_t instance);
void zztrmt(uint32_t instance, const char* message);
void zzrstart(uint32_t instance, int32_t ignored, double stepSize);
void zzdebugtick(void);

/* ---- Array, transfer and diagnostic operators ---- */
void xferbi(int32_t* dst, const int32_t* src, int32_t count);
void xferbr(double* dst, const double* src, int32_t count);
void seti(int32_t value, int32_t* array, int32_t count);
void setr(double value, double* array, int32_t count);
void disstr(uint32_t instance, const char* text);
void wem(uint32_t instance, const char* text);
char* zzstrcpy(char* dst, const char* src);

/* Entry points a model compiler may emit that need no run-time work; they
   accept any argument list. */
#ifdef __cplusplus
#define TARN_ANY_ARGS ...
#else
#define TARN_ANY_ARGS
#endif
void agetr(TARN_ANY_ARGS);
void ageti(TARN_ANY_ARGS);
void agetl(TARN_ANY_ARGS);
void agetd(TARN_ANY_ARGS);
void agetc(TARN_ANY_ARGS);
void aputr(TARN_ANY_ARGS);
void aputi(TARN_ANY_ARGS);
void aputl(TARN_ANY_ARGS);
void aputd(TARN_ANY_ARGS);
void aputc(TARN_ANY_ARGS);
void debug(TARN_ANY_ARGS);
void initd(TARN_ANY_ARGS);
void listd(TARN_ANY_ARGS);
void logd(TARN_ANY_ARGS);
void usedbv(TARN_ANY_ARGS);
void zzlnr1(TARN_ANY_ARGS);
void zzscal(TARN_ANY_ARGS);
void zzsmo1(TARN_ANY_ARGS);
void zzhold(TARN_ANY_ARGS);
void zzsmpl(TARN_ANY_ARGS);
void zznita(TARN_ANY_ARGS);
void zzntlg(TARN_ANY_ARGS);
void zznitd(TARN_ANY_ARGS);
#undef TARN_ANY_ARGS

/* ---- Random numbers ---- */
void zzunifi(int32_t seed);
void zzgausi(int32_t seed);
double zzurv(double lo, double hi);
double zzgrv(double mean, double sd);
void zzou(uint32_t instance, double tau, double mean, double sigma, double* x, double* out,
          double* tLast);

#ifdef __cplusplus
}
#endif

#endif /* TARNSIM_TARNSIMRUNTIMEAPI_H */
