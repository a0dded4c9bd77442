#include "MethanolModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

constinit MethanolModel theMethanolModel;

namespace {

// <cmath> cannot share a unit with the operator declarations, whose fsqrt differs from the one
// glibc declares; the compiler's builtin is the C library's pow all the same.
double Power(double base, double exponent) {
    return __builtin_pow(base, exponent);
}

void Schedule(uint32_t instance, uint32_t id, uint32_t section, double time) {
    TarnSimScheduleEvent(instance, id, section, ScheduleAtTime, time, nullptr);
}

// A host thread may raise the run flags while the model runs.
bool IsRaised(const bool& flag) {
    return __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
}

} // namespace

extern "C" {

void zzsimulation(uint32_t instance) {
    theMethanolModel.Simulation(instance);
}

void zzderivative(uint32_t instance, uint32_t code) {
    theMethanolModel.Section(instance, code);
}

double mdrinkp_table(double x) {
    return zztable(theMethanolModel.mdrinkp, 1, 49, 0, 0, x, 0, 0);
}

} // extern "C"

void MethanolModel::Simulation(uint32_t instance) {
    // A continued run keeps the state it stopped with.
    if (zzicon == 0) {
        zznits(instance, "");
        InitialSection(instance);
        zzrset(instance);
    }
    while (!IsRaised(zzstopflag) && !IsRaised(zzstepstop)) {
        if (t >= tstop) {
            zztrmt(static_cast<uint32_t>(zzinstidx), " ");
        }
        TarnSimIntegrate(instance);
    }
}

void MethanolModel::Section(uint32_t instance, uint32_t code) {
    switch (code) {
    case 500:
        Derivative();
        return;
    case 1000:
        DrinkingBolus(instance);
        break;
    case 1001:
        EndExposureWindow(instance);
        break;
    case 1002:
        StartExposureWindow(instance);
        break;
    case 1003:
        SetPhysiology(qcchr, qpchr, fracin);
        break;
    case 1004:
        SetPhysiology(qcchw, qpchw, fracinw);
        break;
    default:
        return;
    }
    TarnSimDiscreteEventOccurred(instance, code);
}

// ---- Initial section ----

void MethanolModel::InitialSection(uint32_t instance) {
    Physiology();
    Schedule(instance, 1, 1003, rest);
    Schedule(instance, 2, 1004, work);
    ChamberContents();
    BackgroundLevels();
    Doses();
    Schedule(instance, 3, 1002, 24.0);
    Schedule(instance, 4, 1001, tchng);
    day = 0.0;
    newday = 0.0;
    ids = 2;
    if (multe != 0) {
        Schedule(instance, 5, 1000, drt[1]);
    }
}

// Blood flows and compartment volumes scaled to body weight.
void MethanolModel::Physiology() {
    qrc = 1.0 - (qfc + qlc);
    qc = Power(bw, 0.75) * qcc;
    qp = Power(bw, 0.75) * qpc;
    vrc = 0.91 - (vac + vfc + vlc + vluc + vvbc);
    vmax = Power(bw, 0.75) * vmaxc;
    vmax2 = Power(bw, 0.75) * vmax2c;
    kll = kllc / Power(bw, 0.25);
    k1 = k1c / Power(bw, 0.25);
    fracinh = fracin;
    qf = qfc * qc;
    ql = qlc * qc;
    qr = qrc * qc;
    vab = vac * bw;
    vf = vfc * bw;
    vl = vlc * bw;
    vlu = vluc * bw;
    vr = vrc * bw;
    vvb = vvbc * bw;
    vbl = vab + vvb;
}

void MethanolModel::ChamberContents() {
    vch = vchc - rats * bw;
    concmg = concppm * mwme / 24451.0;
    acho = concmg * vch;
}

// Steady state of the two background levels: the production terms raobg and draobg balance
// metabolism, exhalation and urinary loss at the venous levels cvbg and dcvbbg.
void MethanolModel::BackgroundLevels() {
    if (k1c == 0.0) {
        cvbg = incbg * vcvbbg + cvbbg;
    } else {
        cvbg = Power(bw, 0.25) * rur0 * 0.0005 / (k1c * vvbc) + incbg * vcvbbg + cvbbg;
    }
    const double a = (qf + qr) * qp / (qc * pb + qp);
    const double b = qc * qp / (qc * pb + qp) + k1 * vvb;
    cvlbg = (a + ql + k1 * vvb) * cvbg / ql;
    raobg = (vmax / (km + cvlbg) + vmax2 / (km2 + cvlbg) + kll) * cvlbg + b * cvbg;
    cab0 = qc * cvbg / (qp / pb + qc);
    aab0 = cab0 * vab;
    af0 = vf * cab0 * pf;
    al0 = vl * cvlbg * pl;
    alu0 = vlu * cab0 * plu;
    ar0 = vr * cab0 * pr;
    avb0 = vvb * cvbg;
    abl0 = k1 * cvbg * vvb / kbl;
    dcvlbg = (a + ql + k1 * vvb) * dcvbbg / ql;
    draobg = (vmax / (km + dcvlbg) + vmax2 / (km2 + dcvlbg) + kll) * dcvlbg + b * dcvbbg;
    dcab0 = qc * dcvbbg / (qp / pb + qc);
    daab0 = dcab0 * vab;
    daf0 = vf * dcab0 * pf;
    dal0 = vl * dcvlbg * pl;
    dalu0 = vlu * dcab0 * plu;
    dar0 = vr * dcab0 * pr;
    davb0 = vvb * dcvbbg;
}

// Oral, drinking-water, intravenous and liver doses, and the run's step limit.
void MethanolModel::Doses() {
    kmas = kmasc * bw;
    vas = Power(bw, 0.75) * vasc;
    odose = dose * bw * (1.0 - ods);
    raoz = dose * bw * ods / 24.0;
    tmetf = metd * 24.0;
    dayon = days * 24.0;
    dwrnight = dwdose * bw * fnight * per1 / (dur1 * 12.0);
    dwrday = dwdose * bw * (1.0 - fnight) * per2 / (dur2 * 12.0);
    idose = 0.0;
    z99999 = drp[0];
    todose = z99999 * drdose * bw * (1.0 - ods) + odose;
    tiv = ivdose * bw;
    iv1 = tiv / tinf;
    maxt = 1.0;
    rliv0 = livr0 * bw / tchng;
    cizone = 1.0;
    ivzone = 1.0;
}

// ---- Derivative section ----

void MethanolModel::Derivative() {
    DrinkingSchedules();
    DrinkingInput();
    StomachAndIntestine();
    LiverInput();
    LungAndArterialBlood();
    Fat();
    Liver();
    FinalWindowMetabolism();
    ChamberAndLungExchange();
    RestOfBody();
    VenousBloodAndBladder();
    TotalInput();
    InitialConditions();
    DerivedOutputs();
}

void MethanolModel::DrinkingSchedules() {
    z99998 = pulse(t, 0.0, 168.0, dayon);
    z99997 = mod(t, 24.0);
    z99996 = mdrinkp_table(z99997);
    z99995 = pulse(t, 0.0, 24.0, 12.0);
    z99994 = pulse(t, 0.0, per2, dur2);
    z99993 = pulse(t, 0.0, 24.0, 12.0);
    z99992 = pulse(t, 0.0, per1, dur1);
}

void MethanolModel::DrinkingInput() {
    dwing = (rdrink * (dwrnight * z99992 * z99993 + dwrday * z99994 * (1.0 - z99995)) +
             (1.0 - rdrink) * z99996 * 0.02 * dwdose * bw) *
            z99998;
}

void MethanolModel::StomachAndIntestine() {
    ras = kas * stom + vas * stom / (kmas + stom);
    rstom = dwing + raoz - ras - ksi * stom;
    z99978 = rstom;
    rfec = kfec * aintest;
    rint = ksi * stom - rfec - kai * aintest;
    z99976 = rint;
    z99980 = rfec;
}

void MethanolModel::LiverInput() {
    rlz = rliv0 * cizone;
    rao = kai * aintest + ras + rlz + (incbg * rincbg * t + 1.0) * raobg;
    z99974 = rao;
}

void MethanolModel::LungAndArterialBlood() {
    clu = alu / vlu;
    cvlu = clu / plu;
    cab = aab / vab;
    raab = (cvlu - cab) * qc;
    z99972 = raab;
    z99970 = cab;
    dclu = dalu / vlu;
    dcvlu = dclu / plu;
    dcab = daab / vab;
    draab = (dcvlu - dcab) * qc;
    z99968 = draab;
}

void MethanolModel::Fat() {
    cf = af / vf;
    cvf = cf / pf;
    rf = (cab - cvf) * qf;
    z99966 = rf;
    dcf = daf / vf;
    dcvf = dcf / pf;
    drf = (dcab - dcvf) * qf;
    z99964 = drf;
}

// Metabolism saturates in the total venous liver concentration of both sets.
void MethanolModel::Liver() {
    cl = al / vl;
    cvl = cl / pl;
    dcl = dal / vl;
    dcvl = dcl / pl;
    tcvl = cvl + dcvl;
    rmetl = vmax * cvl / (km + tcvl);
    rmetl2 = vmax2 * cvl / (km2 + tcvl);
    rmetl3 = kll * cvl;
    ral = (cab - cvl) * ql + rao - rmetl - rmetl2 - rmetl3;
    z99962 = ral;
    z99960 = cl;
    drmetl = vmax * dcvl / (km + tcvl);
    drmetl2 = vmax2 * dcvl / (km2 + tcvl);
    drmetl3 = kll * dcvl;
    dral = (dcab - dcvl) * ql + (incbg * rincbg * t + 1.0) * draobg - drmetl - drmetl2 - drmetl3;
    z99958 = dral;
    z99956 = rmetl;
    z99954 = rmetl2;
    z99952 = rmetl3;
}

void MethanolModel::FinalWindowMetabolism() {
    z99991 = pulse(t, tstop - tmetf, tstop, tmetf);
    z99950 = (rmetl + rmetl2 + rmetl3) * z99991;
}

void MethanolModel::ChamberAndLungExchange() {
    clex = cvlu / pb;
    cch = ach * cizone / vch;
    rach = rats * qp * clex - fracinh * rats * qp * cch - kloss * ach;
    z99948 = rach;
    z99946 = kloss * ach;
    cvb = avb / vvb;
    ralu = (fracinh * cch - clex) * qp + (cvb - cvlu) * qc;
    z99944 = ralu;
    dcvb = davb / vvb;
    dclex = dcvlu / pb;
    dralu = (dcvb - dcvlu) * qc - qp * dclex;
    z99942 = dralu;
    rinh = fracinh * qp * cch;
    z99940 = rinh;
    raex = qp * clex;
    z99938 = raex;
    z99987 = pulse(t, tchng, 24.0, 24.0);
    z99936 = raex * z99987;
}

void MethanolModel::RestOfBody() {
    cr = ar / vr;
    cvr = cr / pr;
    rar = (cab - cvr) * qr;
    z99934 = rar;
    z99932 = cr;
    dcr = dar / vr;
    dcvr = dcr / pr;
    drar = (dcab - dcvr) * qr;
    z99930 = drar;
}

void MethanolModel::VenousBloodAndBladder() {
    ivr = ivzone * iv1;
    rurb = k1 * cvb * vvb;
    ravb = qf * cvf + ql * cvl + qr * cvr + ivr - qc * cvb - rurb;
    z99928 = ravb;
    drurb = k1 * dcvb * vvb;
    dravb = qf * dcvf + ql * dcvl + qr * dcvr - qc * dcvb - drurb;
    z99926 = dravb;
    z99924 = cvb;
    z99985 = pulse(t, tstop - tmetf, tstop, tmetf);
    z99922 = cvb * z99985;
    abl = z99983;
    rbl = kbl * abl;
    z99920 = rurb - rbl;
    z99918 = rbl;
    z99982 = pulse(t, tstop - tmetf, tstop, tmetf);
    z99916 = rurb * z99982;
}

void MethanolModel::TotalInput() {
    z99913 = ivr + dwing + raoz + rlz;
}

// Assigned on every evaluation; the runtime copies them into the states only at a reset.
void MethanolModel::InitialConditions() {
    z99977 = todose;
    z99975 = 0.0;
    z99979 = 0.0;
    z99973 = 0.0;
    z99971 = aab0;
    z99969 = 0.0;
    z99967 = daab0;
    z99965 = af0;
    z99963 = daf0;
    z99961 = al0;
    z99959 = 0.0;
    z99957 = dal0;
    z99955 = 0.0;
    z99953 = 0.0;
    z99951 = 0.0;
    z99949 = 0.0;
    z99947 = acho;
    z99945 = 0.0;
    z99943 = alu0;
    z99941 = dalu0;
    z99939 = 0.0;
    z99937 = 0.0;
    z99935 = 0.0;
    z99933 = ar0;
    z99931 = 0.0;
    z99929 = dar0;
    z99927 = avb0;
    z99925 = davb0;
    z99923 = 0.0;
    z99921 = 0.0;
    z99919 = abl0;
    z99917 = 0.0;
    z99915 = 0.0;
    z99912 = 0.0;
}

void MethanolModel::DerivedOutputs() {
    amet = metl + metl2 + metl3;
    amet24 = amet * 24.0 / tstop;
    ametf = z99990 * 24.0 / tmetf;
    ccppm = cch * 24451.0 / mwme;
    ainhc = ainh * rats;
    z99989 = pulse(t, 0.0, tchng, tstop);
    aex = z99988 * z99989;
    aexc = aex * rats;
    axf = z99986;
    aucbb = aucb * 24.0 / tstop;
    aucbf = z99984 * 24.0 / tmetf;
    rur = rbl / (bw * 0.0005);
    urbf = z99981 * 24.0 / tmetf;
    tbody = aab + af + al + alu + ar + avb + abl + stom + aintest;
    metaborclrd = urb + metl + metl2 + metl3 + aex + fec;
    tmass = tbody + metaborclrd;
    tdose = ainh + z99914 + todose;
    // The small term keeps the balance finite while the body holds nothing.
    massbal = (tdose - tmass) * 100.0 / (tmass + 1e-12);
    qtot = qf + ql + qr;
    qrecov = qtot * 100.0 / qc;
}

// ---- Discrete sections ----

// Six boluses a day at the drt hours after the day's start; the day's first also carries the
// oral dose. ids is visible to hosts, so a value outside the six drinking times delivers nothing
// and moves on to the next day instead of reading past drt and drp.
void MethanolModel::DrinkingBolus(uint32_t instance) {
    const bool isDrinkingTime = ids >= 1 && ids <= 6;
    idose = isDrinkingTime ? drp[ids - 1] * drdose * bw : 0.0;
    stom = stom + idose;
    todose = todose + idose;
    if (ids == 1) {
        stom = stom + odose;
        todose = todose + odose;
    }
    ids = isDrinkingTime ? ids + 1 : 7;
    if (ids == 7) {
        ids = 1;
        newday = newday + 24.0;
        Schedule(instance, 6, 1000, newday);
    } else {
        Schedule(instance, 7, 1000, drt[ids - 1] + newday);
    }
}

void MethanolModel::EndExposureWindow(uint32_t instance) {
    cizone = 0.0;
    ivzone = 0.0;
    day = day + 1.0;
    if (multe != 0) {
        Schedule(instance, 8, 1002, day * 24.0);
    }
}

void MethanolModel::StartExposureWindow(uint32_t instance) {
    cizone = 1.0;
    Schedule(instance, 9, 1001, t + tchng);
}

// Resting and working physiology differ in cardiac output, ventilation and inhaled fraction.
void MethanolModel::SetPhysiology(double qcch, double qpch, double fracinhNow) {
    qc = Power(bw, 0.75) * qcch;
    qp = Power(bw, 0.75) * qpch;
    qf = qfc * qc;
    ql = qlc * qc;
    qrc = 1.0 - (qfc + qlc);
    qr = qrc * qc;
    fracinh = fracinhNow;
}
