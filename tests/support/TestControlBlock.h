#pragma once

#include <cstdint>

namespace testsupport {

// Storage for the 47 control variables every model registers last, with the
// datatypes the runtime expects and the methanol model's initial values
// (except ialg, which starts at 5 here).
struct TestControlBlock {
    double cint = 0.1;
    int32_t ialg = 5;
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
    int32_t cioitg = 55555555;
    bool cjvitg = true;
    double cssitg = 5.5555e33;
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
};

// Registers descriptors (names, datatypes, symbol types) of the control block
// as variables firstVar to firstVar + 46.
void RegisterControlBlock(uint32_t firstVar);

// Binds the instance's control-block variables to the given storage.
void BindControlBlock(uint32_t instance, uint32_t firstVar, TestControlBlock* block);

} // namespace testsupport
