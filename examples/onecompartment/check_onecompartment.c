/*
 * check_onecompartment.c - a host that checks the one-compartment model
 * against its closed form: a superposition of Bateman functions, one per dose.
 *
 *   check_onecompartment [closed-form | state-event | doses | host-doses | tolerances |
 *                         metadata]
 *
 * runs one check, or all of them without an argument; the exit status is 0
 * when every check passes.
 */
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimDosing.h"
#include "tarnsim/TarnSimMetadata.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- The model's variables ---- */

static uint32_t model;

static uint32_t Var(const char* name) {
    uint32_t var = TarnGetSymbolIndex(name);
    if (var == 0) {
        fprintf(stderr, "the model has no variable '%s'\n", name);
        exit(2);
    }
    return var;
}

static double Get(const char* name) {
    return TarnGetDouble(model, Var(name));
}

static void Set(const char* name, double value) {
    TarnSetDouble(model, Var(name), value);
}

/* ---- The closed form ---- */

struct Dosing {
    double dose, tau, ka, ke, v;
    int ndoses;
};

static struct Dosing ReadDosing(void) {
    struct Dosing d = {Get("dose"), Get("tau"), Get("ka"),
                       Get("ke"),   Get("v"),   (int)TarnGetLong(model, Var("ndoses"))};
    return d;
}

/* Amounts in the gut and in the central compartment at time t, counting the
   dose given at t. */
static void Amounts(const struct Dosing* d, double t, double* gut, double* central) {
    *gut = *central = 0.0;
    for (int i = 0; i < d->ndoses && i * d->tau <= t; ++i) {
        double s = t - i * d->tau;
        *gut += d->dose * exp(-d->ka * s);
        *central += d->dose * d->ka / (d->ka - d->ke) * (exp(-d->ke * s) - exp(-d->ka * s));
    }
}

static double Concentration(const struct Dosing* d, double t) {
    double gut, central;
    Amounts(d, t, &gut, &central);
    return central / d->v;
}

/* The first time at which the concentration falls through the threshold. */
static double FirstFallBelow(const struct Dosing* d, double threshold, double end) {
    const double h = 1e-3;
    for (double t = 0.0; t < end; t += h) {
        if (Concentration(d, t) > threshold && Concentration(d, t + h) <= threshold) {
            double lo = t, hi = t + h;
            while (hi - lo > 1e-14 * hi) {
                double mid = 0.5 * (lo + hi);
                *(Concentration(d, mid) > threshold ? &lo : &hi) = mid;
            }
            return hi;
        }
    }
    return -1.0;
}

/* ---- Runs ---- */

struct Row {
    double t, gut, central, c;
};

enum { MaxRows = 4096 };
static struct Row rows[MaxRows];
static int numRows;
static TarnExecutionState finalState;

static void OnTick(uint32_t index, uint32_t user, TarnTickType type) {
    (void)index, (void)user, (void)type;
    if (numRows < MaxRows) {
        struct Row row = {Get("t"), Get("agut"), Get("acent"), Get("c")};
        rows[numRows++] = row;
    }
}

static void OnStatus(uint32_t index, uint32_t user, const char* text) {
    (void)index, (void)user;
    fprintf(stderr, "model: %s\n", text);
}

static void OnState(uint32_t index, uint32_t user, TarnExecutionState from, TarnExecutionState to) {
    (void)index, (void)user, (void)from;
    if (finalState != ExecError)
        finalState = to;
}

/* One run to the model's end, with the algorithm and the states' tolerances
   given; false when it did not reach its end. */
static bool Run(int32_t algorithm, double tolerance) {
    TarnSetLong(model, Var("ialg"), algorithm);
    const char* states[] = {"agut", "acent"};
    for (int k = 0; k < 2; ++k) {
        TarnSetRelativeError(model, Var(states[k]), tolerance);
        TarnSetAbsoluteError(model, Var(states[k]), tolerance);
    }
    numRows = 0;
    finalState = ExecIdle;
    TarnStartBlocking(model);
    if (finalState != ExecFinished || numRows == 0 || rows[numRows - 1].t < Get("tstop")) {
        fprintf(stderr, "algorithm %d: the run did not reach its end\n", algorithm);
        return false;
    }
    return true;
}

static const struct {
    const char* name;
    int32_t code;
} kVariableStepMethods[] = {{"adams", 1},       {"gear", 2},     {"rkf2", 8},  {"rkf5", 9},
                            {"rosenbrock", 12}, {"odepack", 14}, {"cvode", 15}};
enum { NumMethods = sizeof kVariableStepMethods / sizeof kVariableStepMethods[0] };

static const double kTightTolerance = 1e-11;

/* Largest error of the outputs against the closed form, relative to
   |exact| + 1e-4 (amounts in mg, the concentration in mg/L). */
static double WorstError(const struct Dosing* d) {
    double worst = 0.0;
    for (int k = 0; k < numRows; ++k) {
        double gut, central;
        Amounts(d, rows[k].t, &gut, &central);
        const double computed[] = {rows[k].gut, rows[k].central, rows[k].c};
        const double exact[] = {gut, central, central / d->v};
        for (int j = 0; j < 3; ++j)
            worst = fmax(worst, fabs(computed[j] - exact[j]) / (1e-4 + fabs(exact[j])));
    }
    return worst;
}

/* ---- Checks ---- */

/* Every variable-step method follows the closed form at tight tolerances. */
static bool CheckClosedForm(void) {
    const struct Dosing d = ReadDosing();
    bool ok = true;
    for (int k = 0; k < NumMethods; ++k) {
        if (!Run(kVariableStepMethods[k].code, kTightTolerance)) {
            ok = false;
            continue;
        }
        const double worst = WorstError(&d);
        const bool pass = worst <= 1e-6;
        printf("%-10s %4d rows, largest relative error %.2e%s\n", kVariableStepMethods[k].name,
               numRows, worst, pass ? "" : "  FAILED");
        ok = ok && pass;
    }
    return ok;
}

/* The section of the state event runs where the concentration first falls
   below the threshold, at most the location tolerance later: the larger of the
   minimum step mint and the relative time tolerance. mint is raised well above
   the integration's error at the crossing (below 2e-9 here), which the check
   allows for with a tenth of the tolerance. */
static bool CheckStateEvent(void) {
    const struct Dosing d = ReadDosing();
    const double expected = FirstFallBelow(&d, Get("cthresh"), Get("tstop"));
    const double mint = Get("mint");
    Set("mint", 1e-7);
    bool ok = expected > 0.0;
    for (int k = 0; k < NumMethods && ok; ++k) {
        if (!Run(kVariableStepMethods[k].code, kTightTolerance)) {
            ok = false;
            break;
        }
        const double tbelow = Get("tbelow");
        const double tolerance = fmax(Get("mint"), 1e-15 * fmax(fabs(tbelow), Get("cint")));
        const double slack = 0.1 * tolerance;
        const bool pass = tbelow >= expected - slack && tbelow <= expected + tolerance + slack;
        printf("%-10s tbelow %.10f, closed form %.10f%s\n", kVariableStepMethods[k].name, tbelow,
               expected, pass ? "" : "  FAILED");
        ok = pass;
    }
    Set("mint", mint);
    return ok;
}

/* Each dose arrives at its time and only then: the gut holds a whole dose
   more at every dose time than just before it, the count of doses stops at
   ndoses, and other schedules follow the closed form as well. */
static bool CheckDoses(void) {
    static const struct {
        double tau;
        int32_t ndoses;
    } kSchedules[] = {{12.0, 4}, {8.0, 3}, {6.0, 8}, {10.0, 0}};
    bool ok = true;
    for (size_t s = 0; s < sizeof kSchedules / sizeof kSchedules[0]; ++s) {
        Set("tau", kSchedules[s].tau);
        TarnSetLong(model, Var("ndoses"), kSchedules[s].ndoses);
        const struct Dosing d = ReadDosing();
        if (!Run(9, kTightTolerance))
            return false;
        const int given = (int)TarnGetLong(model, Var("ngiven"));
        int jumps = 0;
        for (int k = 1; k < numRows; ++k) {
            const double rise = rows[k].gut - rows[k - 1].gut;
            if (rise > 0.5 * d.dose)
                ++jumps;
        }
        const bool pass = given == d.ndoses && jumps == d.ndoses - (d.ndoses > 0) &&
                          rows[0].gut == (d.ndoses > 0 ? d.dose : 0.0) && WorstError(&d) <= 1e-6;
        printf("tau %4.1f ndoses %d: %d given, %d jumps after t = 0%s\n", d.tau, d.ndoses, given,
               jumps, pass ? "" : "  FAILED");
        ok = ok && pass;
    }
    Set("tau", 12.0);
    TarnSetLong(model, Var("ndoses"), 4);
    return ok;
}

/* A loading dose and a maintenance infusion given by the host, with the
   model's own doses off: a bolus of L into the central compartment at 0 and
   an infusion of R per hour from 0 to T, whose closed form is
   L exp(-ke t) + R / ke (1 - exp(-ke m)) exp(-ke (t - m)), m = min(t, T). */
static bool CheckHostDoses(void) {
    const double loading = 40.0, rate = 8.0, duration = 30.0;
    const TarnDose doses[] = {{Var("acent"), 0, 0.0, loading, 0.0, 0.0, 0},
                              {Var("acent"), 0, 0.0, rate * duration, rate, 0.0, 0}};
    TarnSetLong(model, Var("ndoses"), 0);
    bool ok = TarnDoseAdd(model, &doses[0]) && TarnDoseAdd(model, &doses[1]);
    const double ke = Get("ke"), v = Get("v");
    for (int k = 0; k < NumMethods && ok; ++k) {
        if (!Run(kVariableStepMethods[k].code, kTightTolerance)) {
            ok = false;
            break;
        }
        double worst = 0.0;
        for (int r = 0; r < numRows; ++r) {
            const double t = rows[r].t, m = fmin(t, duration);
            const double exact =
                loading * exp(-ke * t) + rate / ke * (1.0 - exp(-ke * m)) * exp(-ke * (t - m));
            worst = fmax(worst, fabs(rows[r].central - exact) / (1e-4 + exact));
            /* The concentration in the same row, a dose's row included. */
            worst = fmax(worst, fabs(rows[r].c - exact / v) / (1e-4 + exact / v));
        }
        const bool pass = worst <= 1e-6 && TarnDoseGetNumberGiven(model) == 2;
        printf("%-10s %4d rows, largest relative error %.2e%s\n", kVariableStepMethods[k].name,
               numRows, worst, pass ? "" : "  FAILED");
        ok = pass;
    }
    TarnDoseClear(model);
    TarnSetLong(model, Var("ndoses"), 4);
    return ok;
}

/* The tolerances the model registers for each of its states. */
static bool CheckTolerances(void) {
    const struct {
        const char* state;
        double relative, absolute;
    } kRegistered[] = {{"agut", 1e-6, 1e-4}, {"acent", 1e-6, 1e-6}};
    bool ok = true;
    for (int k = 0; k < 2; ++k) {
        const uint32_t var = Var(kRegistered[k].state);
        const double relative = TarnGetRelativeError(0, var);
        const double absolute = TarnGetAbsoluteError(0, var);
        const bool pass =
            relative == kRegistered[k].relative && absolute == kRegistered[k].absolute;
        printf("%-6s relative %g absolute %g%s\n", kRegistered[k].state, relative, absolute,
               pass ? "" : "  FAILED");
        ok = ok && pass;
    }
    return ok;
}

/* What the model declares about its variables, as a host reads it. */
static bool CheckMetadata(void) {
    const struct {
        const char* name;
        const char* unit;
        const char* group;
    } kDeclared[] = {{"c", "mg/L", "output"},       {"agut", "mg", "state"},
                     {"ke", "1/h", "parameter"},    {"ndoses", "1", "dose"},
                     {"dagut", "mg/h", "internal"}, {"ialg", "1", "parameter"},
                     {"zzstopflag", "", "internal"}};
    bool ok = true;
    for (size_t k = 0; k < sizeof kDeclared / sizeof kDeclared[0]; ++k) {
        const uint32_t var = Var(kDeclared[k].name);
        const char* unit = TarnGetSymbolUnit(var);
        const char* group = TarnGetGroupName(TarnGetSymbolGroup(var));
        const bool pass = strcmp(unit, kDeclared[k].unit) == 0 &&
                          strcmp(group, kDeclared[k].group) == 0 &&
                          (*TarnGetSymbolDescription(var) != 0) == (*kDeclared[k].unit != 0);
        printf("%-10s [%s] %s: %s%s\n", kDeclared[k].name, unit, group,
               TarnGetSymbolDescription(var), pass ? "" : "  FAILED");
        ok = ok && pass;
    }
    return ok;
}

int main(int argc, char** argv) {
    static const struct {
        const char* name;
        bool (*run)(void);
    } kChecks[] = {{"tolerances", CheckTolerances},  {"closed-form", CheckClosedForm},
                   {"state-event", CheckStateEvent}, {"doses", CheckDoses},
                   {"host-doses", CheckHostDoses},   {"metadata", CheckMetadata}};
    TarnInitialize();
    model = TarnCreate();
    TarnAddStatusCallback(model, 0, OnStatus);
    TarnAddTickCallbackFunction(model, 0, OnTick);
    TarnAddExecutionStateChangeCallbackFunction(model, 0, OnState);

    bool ok = true, found = argc < 2;
    for (size_t k = 0; k < sizeof kChecks / sizeof kChecks[0]; ++k) {
        if (argc >= 2 && strcmp(argv[1], kChecks[k].name) != 0)
            continue;
        found = true;
        printf("== %s\n", kChecks[k].name);
        ok = kChecks[k].run() && ok;
    }
    TarnFinalize();
    if (!found) {
        fprintf(stderr, "unknown check '%s'\n", argv[1]);
        return 2;
    }
    return ok ? 0 : 1;
}
