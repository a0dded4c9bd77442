/*
 * OneCompartment.c - one-compartment pharmacokinetics with first-order oral
 * absorption and elimination, written with the model kit of tarnsim.
 *
 * Oral doses enter the gut at time events, every tau hours, ndoses times. The
 * gut empties into the central compartment with rate constant ka, which is
 * eliminated with rate constant ke. The concentration c follows from the
 * central amount; a state event records the time at which c first falls below
 * cthresh.
 */
#include "tarnsim/TarnSimModelKit.h"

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

    /* computed */
    double c;       /* concentration in the central compartment (mg/L) */
    int32_t ngiven; /* doses given so far */
    double tbelow;  /* when c first fell below cthresh; -1 until then */

    /* the end time and the control block, last */
    TarnStandardVariables standard;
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
    .tbelow = -1.0,
    /* 48 h, output every 0.5 h, fifth-order Runge-Kutta-Fehlberg */
    .standard = TARN_STANDARD_VARIABLES(48.0, 0.5, 9),
};

/* ---- Registration ---- */

/* Discrete sections: section codes from 1000 on. */
enum { SectionDose = TarnSectionDiscreteBase, SectionBelowThreshold = TarnSectionDiscreteBase + 1 };

/* The model's own ids for its events. */
enum { DoseEvent = 1, BelowThresholdEvent = 2 };

static const TarnModelVariable variables[] = {
    TARN_INDEPENDENT(m, t, "h", "time"),
    TARN_STATE(m, agut, 1e-6, 1e-4, "mg", "amount in the gut"),
    TARN_STATE(m, acent, 1e-6, 1e-6, "mg", "amount in the central compartment"),
    TARN_DERIVATIVE(m, dagut, "mg/h", "rate of change of agut"),
    TARN_DERIVATIVE(m, dacent, "mg/h", "rate of change of acent"),
    TARN_INITIAL_CONDITION(m, agut0, "mg", "initial amount in the gut"),
    TARN_INITIAL_CONDITION(m, acent0, "mg", "initial central amount"),
    TARN_VARIABLE(m, dose, TarnGroupDose, "mg", "oral dose, each of ndoses"),
    TARN_VARIABLE(m, tau, TarnGroupDose, "h", "dosing interval"),
    TARN_VARIABLE(m, ndoses, TarnGroupDose, TARN_UNIT_DIMENSIONLESS, "number of doses"),
    TARN_VARIABLE(m, ka, TarnGroupParameter, "1/h", "absorption rate constant"),
    TARN_VARIABLE(m, ke, TarnGroupParameter, "1/h", "elimination rate constant"),
    TARN_VARIABLE(m, v, TarnGroupParameter, "L", "volume of distribution"),
    TARN_VARIABLE(m, cthresh, TarnGroupParameter, "mg/L", "threshold concentration"),
    TARN_VARIABLE(m, c, TarnGroupOutput, "mg/L", "concentration in the central compartment"),
    TARN_VARIABLE(m, ngiven, TarnGroupOutput, TARN_UNIT_DIMENSIONLESS, "doses given so far"),
    TARN_VARIABLE(m, tbelow, TarnGroupOutput, "h",
                  "when c first fell below cthresh; -1 until then"),
};

static uint32_t Bind(uint32_t instance);
static void Simulate(uint32_t instance);
static void Section(uint32_t instance, uint32_t code);
static void InitialSection(uint32_t instance);

static const TarnModel model = {
    .variables = variables,
    .numVariables = sizeof variables / sizeof variables[0],
    .numDiscreteSections = 2,
    .standard = &m.standard,
    .initialize = Bind,
    .simulate = Simulate,
    .section = Section,
    .initial = InitialSection,
};

void TarnSimMain(void) {
    TarnSimRegisterModel(&model);
}

static uint32_t Bind(uint32_t instance) {
    return TarnSimBindModel(instance, &model);
}

static void Simulate(uint32_t instance) {
    TarnSimRunModel(instance, &model);
}

/* ---- Sections ---- */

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
