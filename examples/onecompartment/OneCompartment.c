/*
 * OneCompartment.c - one-compartment pharmacokinetics with first-order oral
 * absorption and elimination, written against the model-facing interface of
 * tarnsim.
 *
 * Oral doses enter the gut at time events, every tau hours, ndoses times. The
 * gut empties into the central compartment with rate constant ka, which is
 * eliminated with rate constant ke. The concentration c follows from the
 * central amount; a state event records the time at which c first falls below
 * cthresh.
 */
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <stddef.h>

/* ---- Storage ---- */

/* Every variable of the model, in registration order. The runtime finds the
   states, their derivatives and their initial conditions by position and hands
   the integrator the first address of each group, so each group must be
   contiguous: here, consecutive doubles. */
struct OneCompartment {
    double t; /* time (h) */

    /* states: amounts (mg) */
    double agut;  /* in the gut */
    double acent; /* in the central compartment */
    /* their derivatives, in the same order */
    double dagut;
    double dacent;
    /* their initial conditions, in the same order */
    double agut0;
    double acent0;

    /* parameters */
    double dose;    /* oral dose (mg) */
    double tau;     /* dosing interval (h) */
    int32_t ndoses; /* number of doses */
    double ka;      /* absorption rate constant (1/h) */
    double ke;      /* elimination rate constant (1/h) */
    double v;       /* volume of distribution (L) */
    double cthresh; /* threshold concentration (mg/L) */
    double tstop;   /* end of the run (h) */

    /* computed */
    double c;       /* concentration in the central compartment (mg/L) */
    int32_t ngiven; /* doses given so far */
    double tbelow;  /* when c first fell below cthresh; -1 until then */

    /* The control block: the 47 variables every model registers last, in
       this order and with these types. */
    double cint;
    int32_t ialg;
    int32_t nstp;
    double maxt;
    double mint;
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
    double zzticg;
};

/* One storage for the model: every instance is bound to it. */
static struct OneCompartment m = {
    .dose = 100.0,
    .tau = 12.0,
    .ndoses = 4,
    .ka = 1.0,
    .ke = 0.2,
    .v = 10.0,
    .cthresh = 2.0,
    .tstop = 48.0,
    .tbelow = -1.0,

    .cint = 0.5,    /* communication interval (h) */
    .ialg = 9,      /* fifth-order Runge-Kutta-Fehlberg */
    .nstp = 10,     /* steps per interval of the fixed-step methods */
    .maxt = 1e9,    /* largest step */
    .mint = 1e-9,   /* smallest step, and the state events' location tolerance */
    .nciout = 1,    /* output at every communication point */
    .cjvitg = true, /* check the numerical Jacobian for repeatability and non-linearity */
    .mxoitg = 6,    /* highest order of the multi-value methods */
    .tjnitg = 0.2,  /* threshold of the Jacobian's non-linearity measure */
    .cieitg = true, /* end the communication interval (and give output) at every event */
    .ubwitg = -1,   /* dense Jacobian: no band widths */
    .lbwitg = -1,
    .omfitg = 222, /* ODEPACK's method flag */
};

/* ---- Registration ---- */

enum {
    NumStates = 2,
    NumOther = 11,
    NumControl = 47,
    NumVariables = 1 + 3 * NumStates + NumOther + NumControl
};

enum Datatype { Long = 1, Double = 4, Bool = 5 };

enum SymbolType {
    IndependentVar = 0,
    IndVarInitial = 1,
    State = 2,
    Derivative = 3,
    InitialCondition = 4,
    ModelVar = 5,
    CommInterval = 6,
    Algorithm = 7,
    StepsPerInterval = 8,
    MaxStep = 9,
    MinStep = 10,
    MinStepViolation = 11,
    RunFlag = 12,
    RunOption = 13
};

/* Discrete sections: section codes from 1000 on. */
enum { SectionDose = TarnSectionDiscreteBase, SectionBelowThreshold = TarnSectionDiscreteBase + 1 };

/* The model's own ids for its events. */
enum { DoseEvent = 1, BelowThresholdEvent = 2 };

struct Variable {
    const char* name;
    uint32_t datatype;
    uint32_t symbolType;
    size_t offset;
    double relativeTolerance; /* for states; not greater than 0: the runtime's default */
    double absoluteTolerance;
    /* what hosts show about the variable; NULL texts are shown empty */
    uint32_t group;
    const char* unit;
    const char* description;
};

/* The datatype code follows from the member's type, so the table cannot
   disagree with the storage. */
#define DATATYPE(member) _Generic(m.member, double : Double, int32_t : Long, bool : Bool)
#define OFFSET(member) offsetof(struct OneCompartment, member)
#define VAR(member, symbolType)                                                                    \
    { #member, DATATYPE(member), symbolType, OFFSET(member), -1.0, -1.0, 0, NULL, NULL }
#define DESCRIBED(member, symbolType, group, unit, text)                                           \
    { #member, DATATYPE(member), symbolType, OFFSET(member), -1.0, -1.0, group, unit, text }
#define STATE(member, rtol, atol, unit, text)                                                      \
    { #member, DATATYPE(member), State, OFFSET(member), rtol, atol, TarnGroupState, unit, text }

static const struct Variable variables[] = {
    DESCRIBED(t, IndependentVar, TarnGroupOutput, "h", "time"),
    STATE(agut, 1e-6, 1e-4, "mg", "amount in the gut"),
    STATE(acent, 1e-6, 1e-6, "mg", "amount in the central compartment"),
    DESCRIBED(dagut, Derivative, TarnGroupInternal, "mg/h", "rate of change of agut"),
    DESCRIBED(dacent, Derivative, TarnGroupInternal, "mg/h", "rate of change of acent"),
    DESCRIBED(agut0, InitialCondition, TarnGroupInternal, "mg", "initial amount in the gut"),
    DESCRIBED(acent0, InitialCondition, TarnGroupInternal, "mg", "initial central amount"),
    DESCRIBED(dose, ModelVar, TarnGroupDose, "mg", "oral dose, each of ndoses"),
    DESCRIBED(tau, ModelVar, TarnGroupDose, "h", "dosing interval"),
    DESCRIBED(ndoses, ModelVar, TarnGroupDose, TARN_UNIT_DIMENSIONLESS, "number of doses"),
    DESCRIBED(ka, ModelVar, TarnGroupParameter, "1/h", "absorption rate constant"),
    DESCRIBED(ke, ModelVar, TarnGroupParameter, "1/h", "elimination rate constant"),
    DESCRIBED(v, ModelVar, TarnGroupParameter, "L", "volume of distribution"),
    DESCRIBED(cthresh, ModelVar, TarnGroupParameter, "mg/L", "threshold concentration"),
    DESCRIBED(tstop, ModelVar, TarnGroupParameter, "h", "end of the run"),
    DESCRIBED(c, ModelVar, TarnGroupOutput, "mg/L", "concentration in the central compartment"),
    DESCRIBED(ngiven, ModelVar, TarnGroupOutput, TARN_UNIT_DIMENSIONLESS, "doses given so far"),
    DESCRIBED(tbelow, ModelVar, TarnGroupOutput, "h",
              "when c first fell below cthresh; -1 until then"),
    DESCRIBED(cint, CommInterval, TarnGroupParameter, "h", "communication interval"),
    VAR(ialg, Algorithm),
    VAR(nstp, StepsPerInterval),
    VAR(maxt, MaxStep),
    VAR(mint, MinStep),
    VAR(zzierr, MinStepViolation),
    VAR(zzstopflag, RunFlag),
    VAR(zzrnfl, RunFlag),
    VAR(zznist, RunFlag),
    VAR(zznblk, RunFlag),
    VAR(zzfrfl, RunFlag),
    VAR(zzjefl, RunFlag),
    VAR(zzndst, RunFlag),
    VAR(zzicon, RunFlag),
    VAR(zzicfl, RunFlag),
    VAR(zznavr, RunFlag),
    VAR(zzinstidx, RunFlag),
    VAR(zzstepstop, RunFlag),
    VAR(nciout, RunOption),
    VAR(cioitg, RunOption),
    VAR(cjvitg, RunOption),
    VAR(cssitg, RunOption),
    VAR(dpsitg, RunOption),
    VAR(ecsitg, RunOption),
    VAR(fdeitg, RunOption),
    VAR(mxoitg, RunOption),
    VAR(nrwitg, RunOption),
    VAR(nxeitg, RunOption),
    VAR(tjnitg, RunOption),
    VAR(tsmitg, RunOption),
    VAR(weditg, RunOption),
    VAR(wesitg, RunOption),
    VAR(wnditg, RunOption),
    VAR(wxditg, RunOption),
    VAR(cieitg, RunOption),
    VAR(ubwitg, RunOption),
    VAR(lbwitg, RunOption),
    VAR(omfitg, RunOption),
    VAR(cmd, RunOption),
    VAR(dis, RunOption),
    VAR(ndbug, RunOption),
    VAR(plt, RunOption),
    VAR(prn, RunOption),
    VAR(malprn, RunOption),
    VAR(rrr, RunOption),
    VAR(save, RunOption),
    VAR(zzticg, IndVarInitial),
};

/* The layout checks. The runtime finds every block by position and refuses
   to run a model whose counts do not fit its table, but it cannot see a table
   that is otherwise out of step with the counts, or a state group that is not
   contiguous: those must not compile. */
_Static_assert(sizeof variables / sizeof variables[0] == NumVariables,
               "one table entry per variable");
_Static_assert(OFFSET(acent) == OFFSET(agut) + sizeof(double), "the states are contiguous");
_Static_assert(OFFSET(dacent) == OFFSET(dagut) + sizeof(double), "the derivatives are contiguous");
_Static_assert(OFFSET(acent0) == OFFSET(agut0) + sizeof(double),
               "the initial conditions are contiguous");

static uint32_t Bind(uint32_t instance);
static void Simulate(uint32_t instance);
static void Section(uint32_t instance, uint32_t code);

void TarnSimMain(void) {
    TarnSimSetSystemInfo(NumVariables, NumStates, 0, 0, NumOther, 1, 2, Bind, Simulate, Section, 0);
    for (uint32_t k = 0; k < NumVariables; ++k) {
        const struct Variable* v = &variables[k];
        TarnSimSetVariableDescriptor(k + 1, v->name, v->datatype, v->symbolType, 0, 0, 0, 0, 0, 0,
                                     v->relativeTolerance, v->absoluteTolerance);
        TarnSimSetVariableExtendedInfo(k + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        TarnSimSetVariableMetadata(k + 1, v->group, v->unit, v->description);
    }
}

static uint32_t Bind(uint32_t instance) {
    for (uint32_t k = 0; k < NumVariables; ++k)
        TarnSimSetVariablePointer(instance, k + 1, (char*)&m + variables[k].offset);
    return instance;
}

/* ---- Sections ---- */

/* The host raises the run flags from its own thread. */
static bool IsRaised(const bool* flag) {
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

static void ScheduleDose(uint32_t instance, double time) {
    TarnSimScheduleEvent(instance, DoseEvent, SectionDose, ScheduleAtTime, time, NULL);
}

static void InitialSection(uint32_t instance) {
    m.agut0 = 0.0;
    m.acent0 = 0.0;
    m.ngiven = 0;
    m.tbelow = -1.0;
    if (m.ndoses > 0)
        ScheduleDose(instance, 0.0);
}

static void DerivativeSection(uint32_t instance) {
    m.c = m.acent / m.v;
    m.dagut = -m.ka * m.agut;
    m.dacent = m.ka * m.agut - m.ke * m.acent;
    /* The crossing function's value at every evaluation; the section runs
       where it changes sign from positive to negative. */
    TarnSimScheduleEvent(instance, BelowThresholdEvent, SectionBelowThreshold, ScheduleOnFalling,
                         m.c - m.cthresh, NULL);
}

static void DoseSection(uint32_t instance) {
    m.agut += m.dose;
    m.ngiven += 1;
    /* Dose times as multiples of tau, so that no rounding accumulates. */
    if (m.ngiven < m.ndoses)
        ScheduleDose(instance, m.ngiven * m.tau);
}

static void BelowThresholdSection(void) {
    if (m.tbelow < 0.0)
        m.tbelow = m.t;
}

static void Simulate(uint32_t instance) {
    /* A continued run keeps the state it stopped with. */
    if (m.zzicon == 0) {
        zznits(instance, "");
        InitialSection(instance);
        zzrset(instance);
    }
    while (!IsRaised(&m.zzstopflag) && !IsRaised(&m.zzstepstop)) {
        if (m.t >= m.tstop)
            zztrmt(instance, NULL);
        TarnSimIntegrate(instance);
    }
}

static void Section(uint32_t instance, uint32_t code) {
    switch (code) {
    case TarnSectionDerivative:
        DerivativeSection(instance);
        return;
    case SectionDose:
        DoseSection(instance);
        break;
    case SectionBelowThreshold:
        BelowThresholdSection();
        break;
    default: /* the start of an interval, an instance's end */
        return;
    }
    TarnSimDiscreteEventOccurred(instance, code);
}
