#pragma once

#include <cstdint>

// Initial contents of a variable the model computes, so that a host can tell "not yet computed"
// from a number.
inline constexpr double kMarkerDouble = 5.5555e33;
inline constexpr int32_t kMarkerLong = 55555555;

// The methanol model: every registered variable as one member, in index order, so that the
// storage the runtime binds is a single block with t, the states, their derivatives and their
// initial conditions as 103 consecutive doubles; and the equations of the model's sections.
struct MethanolModel {
    // Independent variable
    double t = 0.0;

    // States
    double stom = kMarkerDouble;
    double aintest = kMarkerDouble;
    double fec = kMarkerDouble;
    double oraldosecheck = kMarkerDouble;
    double aab = kMarkerDouble;
    double aaucb = kMarkerDouble;
    double daab = kMarkerDouble;
    double af = kMarkerDouble;
    double daf = kMarkerDouble;
    double al = kMarkerDouble;
    double aucl = kMarkerDouble;
    double dal = kMarkerDouble;
    double metl = kMarkerDouble;
    double metl2 = kMarkerDouble;
    double metl3 = kMarkerDouble;
    double z99990 = kMarkerDouble;
    double ach = kMarkerDouble;
    double closs = kMarkerDouble;
    double alu = kMarkerDouble;
    double dalu = kMarkerDouble;
    double ainh = kMarkerDouble;
    double z99988 = kMarkerDouble;
    double z99986 = kMarkerDouble;
    double ar = kMarkerDouble;
    double aucr = kMarkerDouble;
    double dar = kMarkerDouble;
    double avb = kMarkerDouble;
    double davb = kMarkerDouble;
    double aucb = kMarkerDouble;
    double z99984 = kMarkerDouble;
    double z99983 = kMarkerDouble;
    double urb = kMarkerDouble;
    double z99981 = kMarkerDouble;
    double z99914 = kMarkerDouble;

    // Derivatives of the states, in the same order
    double z99978 = kMarkerDouble;
    double z99976 = kMarkerDouble;
    double z99980 = kMarkerDouble;
    double z99974 = kMarkerDouble;
    double z99972 = kMarkerDouble;
    double z99970 = kMarkerDouble;
    double z99968 = kMarkerDouble;
    double z99966 = kMarkerDouble;
    double z99964 = kMarkerDouble;
    double z99962 = kMarkerDouble;
    double z99960 = kMarkerDouble;
    double z99958 = kMarkerDouble;
    double z99956 = kMarkerDouble;
    double z99954 = kMarkerDouble;
    double z99952 = kMarkerDouble;
    double z99950 = kMarkerDouble;
    double z99948 = kMarkerDouble;
    double z99946 = kMarkerDouble;
    double z99944 = kMarkerDouble;
    double z99942 = kMarkerDouble;
    double z99940 = kMarkerDouble;
    double z99938 = kMarkerDouble;
    double z99936 = kMarkerDouble;
    double z99934 = kMarkerDouble;
    double z99932 = kMarkerDouble;
    double z99930 = kMarkerDouble;
    double z99928 = kMarkerDouble;
    double z99926 = kMarkerDouble;
    double z99924 = kMarkerDouble;
    double z99922 = kMarkerDouble;
    double z99920 = kMarkerDouble;
    double z99918 = kMarkerDouble;
    double z99916 = kMarkerDouble;
    double z99913 = kMarkerDouble;

    // Initial conditions of the states, in the same order
    double z99977 = kMarkerDouble;
    double z99975 = kMarkerDouble;
    double z99979 = kMarkerDouble;
    double z99973 = kMarkerDouble;
    double z99971 = kMarkerDouble;
    double z99969 = kMarkerDouble;
    double z99967 = kMarkerDouble;
    double z99965 = kMarkerDouble;
    double z99963 = kMarkerDouble;
    double z99961 = kMarkerDouble;
    double z99959 = kMarkerDouble;
    double z99957 = kMarkerDouble;
    double z99955 = kMarkerDouble;
    double z99953 = kMarkerDouble;
    double z99951 = kMarkerDouble;
    double z99949 = kMarkerDouble;
    double z99947 = kMarkerDouble;
    double z99945 = kMarkerDouble;
    double z99943 = kMarkerDouble;
    double z99941 = kMarkerDouble;
    double z99939 = kMarkerDouble;
    double z99937 = kMarkerDouble;
    double z99935 = kMarkerDouble;
    double z99933 = kMarkerDouble;
    double z99931 = kMarkerDouble;
    double z99929 = kMarkerDouble;
    double z99927 = kMarkerDouble;
    double z99925 = kMarkerDouble;
    double z99923 = kMarkerDouble;
    double z99921 = kMarkerDouble;
    double z99919 = kMarkerDouble;
    double z99917 = kMarkerDouble;
    double z99915 = kMarkerDouble;
    double z99912 = kMarkerDouble;

    // Model variables: constants, tables and computed quantities
    int32_t ids = kMarkerLong;
    int32_t multe = 0;
    // drinking times within a day, hours
    float drt[6] = {0.0f, 3.0f, 5.0f, 8.0f, 11.0f, 15.0f};
    // fraction of the daily drinking dose taken at each drinking time
    float drp[6] = {0.25f, 0.1f, 0.25f, 0.1f, 0.25f, 0.05f};
    double bw = 0.03;
    double qpc = 15.0;
    double qcc = 15.0;
    double qfc = 0.05;
    double qlc = 0.25;
    double qrc = kMarkerDouble;
    double qc = kMarkerDouble;
    double qp = kMarkerDouble;
    double vac = 0.0123;
    double vfc = 0.07;
    double vlc = 0.055;
    double vluc = 0.0073;
    double vvbc = 0.0368;
    double vrc = kMarkerDouble;
    double pb = 1350.0;
    double pf = 0.08;
    double pl = 1.1;
    double plu = 1.0;
    double pr = 0.8;
    double km = 45.0;
    double vmaxc = 15.0;
    double vmax = kMarkerDouble;
    double vmax2c = 15.0;
    double vmax2 = kMarkerDouble;
    double km2 = 45.0;
    double kllc = 0.0;
    double kll = kMarkerDouble;
    double k1c = 0.01;
    double k1 = kMarkerDouble;
    double kbl = 0.612;
    double fracin = 0.85;
    double fracinw = 1.0;
    double fracinh = kMarkerDouble;
    double kfec = 0.0;
    double mwme = 32.0;
    double vchc = 100.0;
    double rats = 0.0;
    double kloss = 0.0;
    double qf = kMarkerDouble;
    double ql = kMarkerDouble;
    double qr = kMarkerDouble;
    double vab = kMarkerDouble;
    double vf = kMarkerDouble;
    double vl = kMarkerDouble;
    double vlu = kMarkerDouble;
    double vr = kMarkerDouble;
    double vvb = kMarkerDouble;
    double vbl = kMarkerDouble;
    double tchng = 6.0;
    double tstop = 24.0;
    double points = 1000.0;
    double rest = 100000.0;
    double work = 100000.0;
    double qpchr = 15.0;
    double qcchr = 15.0;
    double qlchr = 0.25;
    double qfchr = 0.05;
    double qpchw = 52.0;
    double qcchw = 26.0;
    double qlchw = 0.16;
    double qfchw = 0.06;
    double concppm = 0.0;
    double vch = kMarkerDouble;
    double concmg = kMarkerDouble;
    double acho = kMarkerDouble;
    double cvbbg = 1.6;
    double vcvbbg = 0.0;
    double rincbg = 0.113;
    double incbg = 0.0;
    double dcvbbg = 0.0;
    double rur0 = 0.0;
    double cvbg = kMarkerDouble;
    double cvlbg = kMarkerDouble;
    double raobg = kMarkerDouble;
    double cab0 = kMarkerDouble;
    double aab0 = kMarkerDouble;
    double af0 = kMarkerDouble;
    double al0 = kMarkerDouble;
    double alu0 = kMarkerDouble;
    double ar0 = kMarkerDouble;
    double avb0 = kMarkerDouble;
    double abl0 = kMarkerDouble;
    double dcvlbg = kMarkerDouble;
    double draobg = kMarkerDouble;
    double dcab0 = kMarkerDouble;
    double daab0 = kMarkerDouble;
    double daf0 = kMarkerDouble;
    double dal0 = kMarkerDouble;
    double dalu0 = kMarkerDouble;
    double dar0 = kMarkerDouble;
    double davb0 = kMarkerDouble;
    double kas = 0.1;
    double kmasc = 550.0;
    double kmas = kMarkerDouble;
    double vasc = 1740.0;
    double vas = kMarkerDouble;
    double kai = 0.1;
    double ksi = 0.5;
    double dose = 0.0;
    double ods = 0.0;
    double odose = kMarkerDouble;
    double raoz = kMarkerDouble;
    double dwdose = 0.0;
    double per1 = 1.5;
    double dur1 = 0.75;
    double per2 = 3.0;
    double dur2 = 0.5;
    double fnight = 0.8;
    double days = 7.0;
    double metd = 7.0;
    double tmetf = kMarkerDouble;
    double dayon = kMarkerDouble;
    double dwrnight = kMarkerDouble;
    double dwrday = kMarkerDouble;
    double idose = kMarkerDouble;
    double rdrink = 1.0;
    double drdose = 0.0;
    double z99999 = kMarkerDouble;
    double todose = kMarkerDouble;
    double ivdose = 0.0;
    double tinf = 0.025;
    double tiv = kMarkerDouble;
    double iv1 = kMarkerDouble;
    double livr0 = 0.0;
    double rliv0 = kMarkerDouble;
    double cizone = kMarkerDouble;
    double ivzone = kMarkerDouble;
    double day = kMarkerDouble;
    double newday = kMarkerDouble;
    double ivr = kMarkerDouble;
    double z99998 = kMarkerDouble;
    double z99997 = kMarkerDouble;
    double z99996 = kMarkerDouble;
    double z99995 = kMarkerDouble;
    double z99994 = kMarkerDouble;
    double z99993 = kMarkerDouble;
    double z99992 = kMarkerDouble;
    double dwing = kMarkerDouble;
    double ras = kMarkerDouble;
    double rstom = kMarkerDouble;
    double rint = kMarkerDouble;
    double rfec = kMarkerDouble;
    double rlz = kMarkerDouble;
    double rao = kMarkerDouble;
    double raab = kMarkerDouble;
    double cvlu = kMarkerDouble;
    double cab = kMarkerDouble;
    double draab = kMarkerDouble;
    double dcvlu = kMarkerDouble;
    double dcab = kMarkerDouble;
    double rf = kMarkerDouble;
    double cvf = kMarkerDouble;
    double cf = kMarkerDouble;
    double drf = kMarkerDouble;
    double dcvf = kMarkerDouble;
    double dcf = kMarkerDouble;
    double ral = kMarkerDouble;
    double cvl = kMarkerDouble;
    double rmetl = kMarkerDouble;
    double rmetl2 = kMarkerDouble;
    double rmetl3 = kMarkerDouble;
    double cl = kMarkerDouble;
    double dral = kMarkerDouble;
    double dcvl = kMarkerDouble;
    double drmetl = kMarkerDouble;
    double drmetl2 = kMarkerDouble;
    double drmetl3 = kMarkerDouble;
    double dcl = kMarkerDouble;
    double tcvl = kMarkerDouble;
    double amet = kMarkerDouble;
    double amet24 = kMarkerDouble;
    double z99991 = kMarkerDouble;
    double ametf = kMarkerDouble;
    double rach = kMarkerDouble;
    double clex = kMarkerDouble;
    double cch = kMarkerDouble;
    double ccppm = kMarkerDouble;
    double ralu = kMarkerDouble;
    double cvb = kMarkerDouble;
    double clu = kMarkerDouble;
    double dralu = kMarkerDouble;
    double dcvb = kMarkerDouble;
    double dclex = kMarkerDouble;
    double dclu = kMarkerDouble;
    double rinh = kMarkerDouble;
    double ainhc = kMarkerDouble;
    double raex = kMarkerDouble;
    double z99989 = kMarkerDouble;
    double aex = kMarkerDouble;
    double aexc = kMarkerDouble;
    double z99987 = kMarkerDouble;
    double axf = kMarkerDouble;
    double rar = kMarkerDouble;
    double cvr = kMarkerDouble;
    double cr = kMarkerDouble;
    double drar = kMarkerDouble;
    double dcvr = kMarkerDouble;
    double dcr = kMarkerDouble;
    double rurb = kMarkerDouble;
    double ravb = kMarkerDouble;
    double drurb = kMarkerDouble;
    double dravb = kMarkerDouble;
    double aucbb = kMarkerDouble;
    double z99985 = kMarkerDouble;
    double aucbf = kMarkerDouble;
    double rbl = kMarkerDouble;
    double abl = kMarkerDouble;
    double rur = kMarkerDouble;
    double z99982 = kMarkerDouble;
    double urbf = kMarkerDouble;
    double tbody = kMarkerDouble;
    double metaborclrd = kMarkerDouble;
    double tmass = kMarkerDouble;
    double tdose = kMarkerDouble;
    double massbal = kMarkerDouble;
    double qtot = kMarkerDouble;
    double qrecov = kMarkerDouble;
    // drinking pattern over a day: 49 values, then their 49 breakpoints (hours)
    double mdrinkp[98] = {
        // values
        0.12, 0.9, 1.6, 1.8, 1.9, 2.9, 4.0, 4.5, 4.9, 4.9, 4.8, 4.4, 4.0, 5.0, 5.9, 5.3, 4.5, 3.9,
        3.2, 3.0, 2.7, 2.5, 2.3, 2.3, 2.3, 1.9, 1.4, 1.4, 1.3, 1.3, 1.3, 1.1, 0.8, 0.8, 0.8, 0.6,
        0.5, 0.7, 0.8, 0.6, 0.4, 0.2, 0.05, 0.08, 0.14, 0.07, 0.06, 0.08, 0.12,
        // breakpoints
        0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5, 7.0, 7.5, 8.0, 8.5,
        9.0, 9.5, 10.0, 10.5, 11.0, 11.5, 12.0, 12.5, 13.0, 13.5, 14.0, 14.5, 15.0, 15.5, 16.0,
        16.5, 17.0, 17.5, 18.0, 18.5, 19.0, 19.5, 20.0, 20.5, 21.0, 21.5, 22.0, 22.5, 23.0, 23.5,
        24.0};

    // Control block
    double cint = 0.1;
    int32_t ialg = 2;
    int32_t nstp = 10;
    double maxt = 1e9;
    double mint = 1e-9;
    bool zzierr = false;
    bool zzstopflag = false;
    bool zzrnfl = false;
    int32_t zznist = 2;
    int32_t zznblk = 1;
    bool zzfrfl = false;
    bool zzjefl = false;
    int32_t zzndst = 0;
    int32_t zzicon = 0;
    bool zzicfl = false;
    int32_t zznavr = 0;
    int32_t zzinstidx = 0;
    bool zzstepstop = false;
    int32_t nciout = 1;
    int32_t cioitg = kMarkerLong;
    bool cjvitg = true;
    double cssitg = kMarkerDouble;
    bool dpsitg = true;
    bool ecsitg = false;
    bool fdeitg = false;
    int32_t mxoitg = 6;
    bool nrwitg = false;
    bool nxeitg = false;
    double tjnitg = 0.2;
    bool tsmitg = false;
    bool weditg = true;
    bool wesitg = true;
    bool wnditg = false;
    bool wxditg = false;
    bool cieitg = true;
    int32_t ubwitg = -1;
    int32_t lbwitg = -1;
    int32_t omfitg = 222;
    int32_t cmd = 4;
    int32_t dis = 6;
    int32_t ndbug = 0;
    int32_t plt = 6;
    int32_t prn = 9;
    int32_t malprn = 10;
    int32_t rrr = 8;
    int32_t save = 3;
    double zzticg = 0.0;

    void Simulation(uint32_t instance);
    void Section(uint32_t instance, uint32_t code);

private:
    void InitialSection(uint32_t instance);
    void Physiology();
    void ChamberContents();
    void BackgroundLevels();
    void Doses();

    void Derivative();
    void DrinkingSchedules();
    void DrinkingInput();
    void StomachAndIntestine();
    void LiverInput();
    void LungAndArterialBlood();
    void Fat();
    void Liver();
    void FinalWindowMetabolism();
    void ChamberAndLungExchange();
    void RestOfBody();
    void VenousBloodAndBladder();
    void TotalInput();
    void InitialConditions();
    void DerivedOutputs();

    void DrinkingBolus(uint32_t instance);
    void EndExposureWindow(uint32_t instance);
    void StartExposureWindow(uint32_t instance);
    void SetPhysiology(double qcch, double qpch, double fracinhNow);
};

// The one storage block of the model, shared by every instance.
extern MethanolModel theMethanolModel;

// Entry points the runtime reaches through the registration.
extern "C" {
uint32_t zzinitialize(uint32_t instance);
void zzsimulation(uint32_t instance);
void zzderivative(uint32_t instance, uint32_t code);
double mdrinkp_table(double x);
}
