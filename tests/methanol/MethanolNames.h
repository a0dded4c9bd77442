/*
 * Holds the methanol model's 372 variable names in the order the library numbers them, and maps a
 * name back to its number. Names builds the list once, on its first call, by splitting a raw
 * string on whitespace, and Var searches that list. The registration tests assert that this order
 * equals the library's. That is what lets the other tests use Var in place of the library's own
 * lookup.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace methanol {

// The model's variables in index order, variable 1 first.
inline const std::vector<std::string>& Names() {
    // A function-local static set by an immediately called lambda, so the string is parsed only on
    // the first call and every later call returns the same vector.
    static const std::vector<std::string> names = [] {
        std::istringstream in(R"(
t stom aintest fec oraldosecheck aab aaucb daab af daf al aucl dal metl metl2 metl3 z99990 ach
closs alu dalu ainh z99988 z99986 ar aucr dar avb davb aucb z99984 z99983 urb z99981 z99914
z99978 z99976 z99980 z99974 z99972 z99970 z99968 z99966 z99964 z99962 z99960 z99958 z99956
z99954 z99952 z99950 z99948 z99946 z99944 z99942 z99940 z99938 z99936 z99934 z99932 z99930
z99928 z99926 z99924 z99922 z99920 z99918 z99916 z99913 z99977 z99975 z99979 z99973 z99971
z99969 z99967 z99965 z99963 z99961 z99959 z99957 z99955 z99953 z99951 z99949 z99947 z99945
z99943 z99941 z99939 z99937 z99935 z99933 z99931 z99929 z99927 z99925 z99923 z99921 z99919
z99917 z99915 z99912 ids multe drt drp bw qpc qcc qfc qlc qrc qc qp vac vfc vlc vluc vvbc vrc
pb pf pl plu pr km vmaxc vmax vmax2c vmax2 km2 kllc kll k1c k1 kbl fracin fracinw fracinh kfec
mwme vchc rats kloss qf ql qr vab vf vl vlu vr vvb vbl tchng tstop points rest work qpchr
qcchr qlchr qfchr qpchw qcchw qlchw qfchw concppm vch concmg acho cvbbg vcvbbg rincbg incbg
dcvbbg rur0 cvbg cvlbg raobg cab0 aab0 af0 al0 alu0 ar0 avb0 abl0 dcvlbg draobg dcab0 daab0
daf0 dal0 dalu0 dar0 davb0 kas kmasc kmas vasc vas kai ksi dose ods odose raoz dwdose per1
dur1 per2 dur2 fnight days metd tmetf dayon dwrnight dwrday idose rdrink drdose z99999 todose
ivdose tinf tiv iv1 livr0 rliv0 cizone ivzone day newday ivr z99998 z99997 z99996 z99995
z99994 z99993 z99992 dwing ras rstom rint rfec rlz rao raab cvlu cab draab dcvlu dcab rf cvf
cf drf dcvf dcf ral cvl rmetl rmetl2 rmetl3 cl dral dcvl drmetl drmetl2 drmetl3 dcl tcvl amet
amet24 z99991 ametf rach clex cch ccppm ralu cvb clu dralu dcvb dclex dclu rinh ainhc raex
z99989 aex aexc z99987 axf rar cvr cr drar dcvr dcr rurb ravb drurb dravb aucbb z99985 aucbf
rbl abl rur z99982 urbf tbody metaborclrd tmass tdose massbal qtot qrecov mdrinkp cint ialg
nstp maxt mint zzierr zzstopflag zzrnfl zznist zznblk zzfrfl zzjefl zzndst zzicon zzicfl
zznavr zzinstidx zzstepstop nciout cioitg cjvitg cssitg dpsitg ecsitg fdeitg mxoitg nrwitg
nxeitg tjnitg tsmitg weditg wesitg wnditg wxditg cieitg ubwitg lbwitg omfitg cmd dis ndbug plt
prn malprn rrr save zzticg
)");
        std::vector<std::string> list;
        std::string name;
        // Stream extraction skips all whitespace, including the raw string's leading and trailing
        // newlines, so no empty names enter the list.
        while (in >> name) {
            list.push_back(name);
        }
        return list;
    }();
    return names;
}

// A variable's number from its position in the list above, not from the library's own lookup.
inline uint32_t Var(const std::string& name) {
    const auto& names = Names();
    const auto found = std::find(names.begin(), names.end(), name);
    // Linear search giving a one-based number: t gives 1, and a name absent from the list gives 0,
    // which the tests treat as not found.
    return found == names.end() ? 0 : static_cast<uint32_t>(found - names.begin() + 1);
}

} // namespace methanol
