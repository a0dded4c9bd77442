/*
 * TarnSimDosing.h - dosing regimens given to a model instance by its host.
 *
 * A dose record follows the long-standing event-record convention of
 * pharmacokinetics: at `time`, `amt` enters the ODE state `cmt`, at once (a
 * bolus, `rate` 0) or at `rate` amount per time unit until `amt` has been
 * given (an infusion, of duration amt / rate). `addl` additional doses follow,
 * `ii` apart. Any model gets doses this way without being recompiled.
 *
 * Every dose start and infusion end is a discontinuity at which the driver
 * ends a step exactly and restarts methods with a history; no method steps
 * across one. At one time the model's own time and interval events run
 * first, then the doses due, so a dose adds to what the model's sections
 * left; a dose at an output point is in that point's output; a dose at a
 * run's start is given before the first output; a dose at its end is given
 * before the last. A dose whose time has passed when a run reaches it (or
 * lies before the run's start) is given late, at once; an infusion then runs
 * for its whole duration. An infusion's rate is added to the state's
 * derivative after every evaluation of the model's derivative section
 * during a run (not by TarnCalcDeriv).
 *
 * The schedule belongs to the instance and stays across runs: every run
 * started afresh gives it from the beginning, a continued run goes on where
 * the stopped one was.
 *
 * Conventions as in TarnSimAPI.h: the instance index comes first, an invalid
 * index gives a neutral result and changes nothing, and no function lets an
 * exception out. A refused request returns false (or does nothing) and says
 * why through the instance's status callbacks. The schedule cannot be
 * changed or read while the instance runs on another thread.
 */
#ifndef TARNSIM_TARNSIMDOSING_H
#define TARNSIM_TARNSIMDOSING_H

#include "tarnsim/TarnSimAPI.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarnDose {
    uint32_t cmt;     /* variable number of an ODE state */
    uint32_t element; /* element of an array state, from 0 in storage order; 0 for a scalar */
    double time;      /* when the (first) dose starts */
    double amt;       /* amount, not negative */
    double rate;      /* 0 for a bolus, else the infusion's amount per time unit */
    double ii;        /* interval between repeats; greater than 0 when addl > 0 */
    uint32_t addl;    /* number of additional doses */
} TarnDose;

/* Adds a dose record to the instance's schedule. Refused (false, with a
   status message) for a null record, a variable that is not an ODE state, an
   element outside it, a negative amt or rate, ii <= 0 with addl > 0, addl
   over 100000, and any value that is not finite. */
TARN_API bool TarnDoseAdd(uint32_t index, const TarnDose* dose);
/* Removes every dose record, stops the running infusions and forgets the
   doses given. */
TARN_API void TarnDoseClear(uint32_t index);
/* The number of dose records added since the last clear. */
TARN_API uint32_t TarnDoseGetNumberScheduled(uint32_t index);
/* The number of doses (each repeat counted) given by the current run. */
TARN_API uint32_t TarnDoseGetNumberGiven(uint32_t index);
/* The given dose `number` (from 0, in the order given): its state, element,
   the time it was given, amt and rate; ii and addl are 0. False for a number
   not given. */
TARN_API bool TarnDoseGetGiven(uint32_t index, uint32_t number, TarnDose* given);

#ifdef __cplusplus
}
#endif

#endif /* TARNSIM_TARNSIMDOSING_H */
