/*
 * TwoCompartment.c - two-compartment pharmacokinetics with a constant-rate
 * intravenous infusion, written with the model kit of tarnsim.
 *
 * The infusion runs at rate mg/h from t = 0 until tinf into the central
 * compartment (volume vc), which exchanges drug with the peripheral one
 * (volume vp) at the intercompartmental clearance q and is cleared at cl.
 */
#include "tarnsim/TarnSimModelKit.h"

struct TwoCompartment {
    double t;
    double acent, aperi;   /* states */
    double dacent, daperi; /* their derivatives */
    double acent0, aperi0; /* their initial conditions */
    double rate, tinf, cl, q, vc, vp;
    double infusion, c;
    TarnStandardVariables standard; /* the end time and the control block, last */
};

static struct TwoCompartment m = {
    .rate = 50.0,
    .tinf = 2.0,
    .cl = 5.0,
    .q = 10.0,
    .vc = 20.0,
    .vp = 40.0,
    .infusion = TARN_NOT_COMPUTED, /* computed by the run */
    .c = TARN_NOT_COMPUTED,
    /* 12 h, output every 0.25 h, fifth-order Runge-Kutta-Fehlberg */
    .standard = TARN_STANDARD_VARIABLES(12.0, 0.25, 9),
};

static const TarnModelVariable variables[] = {
    TARN_INDEPENDENT(m, t, "h", "time"),
    TARN_STATE(m, acent, 1e-8, 1e-8, "mg", "amount in the central compartment"),
    TARN_STATE(m, aperi, 1e-8, 1e-8, "mg", "amount in the peripheral compartment"),
    TARN_DERIVATIVE(m, dacent, "mg/h", "rate of change of acent"),
    TARN_DERIVATIVE(m, daperi, "mg/h", "rate of change of aperi"),
    TARN_INITIAL_CONDITION(m, acent0, "mg", "initial central amount"),
    TARN_INITIAL_CONDITION(m, aperi0, "mg", "initial peripheral amount"),
    TARN_VARIABLE(m, rate, TarnGroupDose, "mg/h", "infusion rate"),
    TARN_VARIABLE(m, tinf, TarnGroupDose, "h", "infusion duration"),
    TARN_VARIABLE(m, cl, TarnGroupParameter, "L/h", "clearance"),
    TARN_VARIABLE(m, q, TarnGroupParameter, "L/h", "intercompartmental clearance"),
    TARN_VARIABLE(m, vc, TarnGroupParameter, "L", "central volume"),
    TARN_VARIABLE(m, vp, TarnGroupParameter, "L", "peripheral volume"),
    TARN_VARIABLE(m, infusion, TarnGroupOutput, "mg/h", "infusion rate now"),
    TARN_VARIABLE(m, c, TarnGroupOutput, "mg/L", "central concentration"),
};

enum { SectionEndInfusion = TarnSectionDiscreteBase, EndInfusionEvent = 1 };

static void Initial(uint32_t instance) {
    m.acent0 = m.aperi0 = 0.0;
    m.infusion = m.rate;
    TarnSimScheduleEvent(instance, EndInfusionEvent, SectionEndInfusion, ScheduleAtTime, m.tinf,
                         NULL);
}

static void Section(uint32_t instance, uint32_t code) {
    if (code == TarnSectionDerivative) {
        m.c = m.acent / m.vc;
        const double exchange = m.q * (m.c - m.aperi / m.vp);
        m.dacent = m.infusion - m.cl * m.c - exchange;
        m.daperi = exchange;
    } else if (code == SectionEndInfusion) {
        m.infusion = 0.0;
        TarnSimDiscreteEventOccurred(instance, code);
    }
}

/* The entry points the runtime calls: the kit does their work. */
static uint32_t Bind(uint32_t instance);
static void Simulate(uint32_t instance);

static const TarnModel model = {
    variables, sizeof variables / sizeof variables[0], 1, &m.standard, Bind, Simulate, Section,
    Initial};

void TarnSimMain(void) {
    TarnSimRegisterModel(&model);
}

static uint32_t Bind(uint32_t instance) {
    return TarnSimBindModel(instance, &model);
}

static void Simulate(uint32_t instance) {
    TarnSimRunModel(instance, &model);
}
