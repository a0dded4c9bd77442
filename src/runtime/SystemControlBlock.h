#pragma once

#include <cstdint>

// Positions of the 47 control variables that close every model's variable
// table. The runtime finds them by position, so position and datatype are fixed.
enum SystemControlVar : uint32_t {
    CtlCint = 0,        // double
    CtlIalg = 1,        // long
    CtlNstp = 2,        // long
    CtlMaxt = 3,        // double
    CtlMint = 4,        // double
    CtlZzierr = 5,      // bool
    CtlZzstopflag = 6,  // bool
    CtlZzrnfl = 7,      // bool
    CtlZznist = 8,      // long
    CtlZznblk = 9,      // long
    CtlZzfrfl = 10,     // bool
    CtlZzjefl = 11,     // bool
    CtlZzndst = 12,     // long
    CtlZzicon = 13,     // long, used as its low byte
    CtlZzicfl = 14,     // bool
    CtlZznavr = 15,     // long
    CtlZzinstidx = 16,  // long
    CtlZzstepstop = 17, // bool
    CtlNciout = 18,     // long
    CtlCioitg = 19,     // long
    CtlCjvitg = 20,     // bool
    CtlCssitg = 21,     // double
    CtlDpsitg = 22,     // bool
    CtlEcsitg = 23,     // bool
    CtlFdeitg = 24,     // bool
    CtlMxoitg = 25,     // long
    CtlNrwitg = 26,     // bool
    CtlNxeitg = 27,     // bool
    CtlTjnitg = 28,     // double
    CtlTsmitg = 29,     // bool
    CtlWeditg = 30,     // bool
    CtlWesitg = 31,     // bool
    CtlWnditg = 32,     // bool
    CtlWxditg = 33,     // bool
    CtlCieitg = 34,     // bool
    CtlUbwitg = 35,     // long
    CtlLbwitg = 36,     // long
    CtlOmfitg = 37,     // long
    CtlCmd = 38,        // long
    CtlDis = 39,        // long
    CtlNdbug = 40,      // long
    CtlPlt = 41,        // long
    CtlPrn = 42,        // long
    CtlMalprn = 43,     // long
    CtlRrr = 44,        // long
    CtlSave = 45,       // long
    CtlZzticg = 46,     // double
    CtlCount = 47
};
