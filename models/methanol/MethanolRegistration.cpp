/*
 * Registers every variable of the methanol model with the TarnSim runtime and binds each one to
 * its storage inside the single theMethanolModel object. A constexpr table built by MODEL_VAR
 * takes each variable's datatype, dimension, offset and size from the MethanolModel member itself.
 * Compile-time checks then prove that the members form one contiguous block in table order.
 * TarnSimMain declares the system and its zzinitialize, zzsimulation and zzderivative entry
 * points, then hands each entry to Register, which sends the descriptor, the eleven attribute
 * flags and, when FindMethanolMetadata knows the name, the group, unit and description.
 * zzinitialize walks the same table to give an instance a pointer to every variable, so a
 * variable's number is its table position plus one in both places.
 */
#include "MethanolMetadata.h"
#include "MethanolModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace {

// Codes handed to the runtime as each variable's datatype. Only these four can occur, because
// DatatypeOf maps every member to one of them or stops compilation.
enum Datatype : uint32_t { Long = 1, Float = 3, Double = 4, Bool = 5 };

// Each entry's value goes to TarnSimSetVariableDescriptor unchanged, so renumbering an enumerator
// changes how every variable of that kind is registered.
enum SymbolType : uint32_t {
    IndependentVar = 0,
    IndVarInitial = 1,
    // The table lists 34 State entries, then 34 Derivative and 34 InitialCondition entries, in
    // sections whose starting offsets the assertions after the layout check pin.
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

// Attribute flags 0 to 10, left to right. As set here: 0 marks the algorithm selector, 1 a
// constant, 3 a value other equations read, 4 a value of the derivative section, 8 an integer,
// 10 an array.
namespace Flags {
// Each string must hold exactly eleven '0' or '1' characters, because Flag reads positions 0 to 10
// of it with no length check.
constexpr const char* None = "00000000000";
constexpr const char* AlgorithmSelector = "10000000000";
constexpr const char* Read = "00010000000";
// Sets both bits 3 and 4, the union of Read and Dynamic; most derived values of the model and all
// states and derivatives use it.
constexpr const char* DynamicRead = "00011000000";
constexpr const char* Dynamic = "00001000000";
constexpr const char* Constant = "01000000000";
constexpr const char* ConstantArray = "01000000001";
constexpr const char* ConstantInteger = "01000000100";
constexpr const char* ReadInteger = "00010000100";
} // namespace Flags

// Maps a member's declared type to a Datatype code, looking through array extents first. For
// example, double[5] reduces to double and gives Double, and int32_t gives Long.
template <typename Member> constexpr uint32_t DatatypeOf() {
    using Element = std::remove_all_extents_t<Member>;
    if constexpr (std::is_same_v<Element, int32_t>) {
        return Long;
    } else if constexpr (std::is_same_v<Element, float>) {
        return Float;
    } else if constexpr (std::is_same_v<Element, double>) {
        return Double;
    } else {
        // Reached only for an element type outside the four above, such as int64_t or char, where
        // the assertion stops compilation instead of registering a wrong code.
        static_assert(std::is_same_v<Element, bool>, "no datatype code for this member");
        return Bool;
    }
}

// One row per registered variable, computed entirely at compile time. Register and zzinitialize
// read it, and being constexpr, nothing changes it at run time.
struct VariableEntry {
    // Spelled exactly as the member through #member, and used both as the runtime name and as the
    // key passed to FindMethanolMetadata.
    const char* name;
    uint32_t datatype;
    // A SymbolType value. Nothing here checks that entries of one kind sit together beyond the
    // section-offset assertions.
    uint32_t symbolType;
    uint32_t dimension; // extent of the only dimension; 0 for a scalar
    const char* flags;
    // Byte offset of the member within MethanolModel; zzinitialize adds it to the address of
    // theMethanolModel to form the variable's pointer.
    size_t offset;
    // sizeof of the whole member, all elements included. Only IsOneBlockInIndexOrder reads it, to
    // compare against element size times element count.
    size_t size;
};

// Datatype, dimension and storage come from the member itself, so the table cannot disagree
// with the storage.
#define MODEL_VAR(member, symbolType, flags)                                                       \
    VariableEntry {                                                                                \
#member, DatatypeOf < decltype(MethanolModel::member)>(), symbolType,                      \
            static_cast < uint32_t>(std::extent_v <decltype(MethanolModel::member)>), flags,       \
            offsetof(MethanolModel, member), sizeof(MethanolModel::member)                         \
    }

// Every variable of the model in index order, starting with variable 1.
constexpr VariableEntry kVariables[] = {
    MODEL_VAR(t, IndependentVar, Flags::Read),
    MODEL_VAR(stom, State, Flags::DynamicRead),
    MODEL_VAR(aintest, State, Flags::DynamicRead),
    MODEL_VAR(fec, State, Flags::DynamicRead),
    MODEL_VAR(oraldosecheck, State, Flags::Dynamic),
    MODEL_VAR(aab, State, Flags::DynamicRead),
    MODEL_VAR(aaucb, State, Flags::Dynamic),
    MODEL_VAR(daab, State, Flags::DynamicRead),
    MODEL_VAR(af, State, Flags::DynamicRead),
    MODEL_VAR(daf, State, Flags::DynamicRead),
    MODEL_VAR(al, State, Flags::DynamicRead),
    MODEL_VAR(aucl, State, Flags::Dynamic),
    MODEL_VAR(dal, State, Flags::DynamicRead),
    MODEL_VAR(metl, State, Flags::DynamicRead),
    MODEL_VAR(metl2, State, Flags::DynamicRead),
    MODEL_VAR(metl3, State, Flags::DynamicRead),
    MODEL_VAR(z99990, State, Flags::DynamicRead),
    MODEL_VAR(ach, State, Flags::DynamicRead),
    MODEL_VAR(closs, State, Flags::Dynamic),
    MODEL_VAR(alu, State, Flags::DynamicRead),
    MODEL_VAR(dalu, State, Flags::DynamicRead),
    MODEL_VAR(ainh, State, Flags::DynamicRead),
    MODEL_VAR(z99988, State, Flags::DynamicRead),
    MODEL_VAR(z99986, State, Flags::DynamicRead),
    MODEL_VAR(ar, State, Flags::DynamicRead),
    MODEL_VAR(aucr, State, Flags::Dynamic),
    MODEL_VAR(dar, State, Flags::DynamicRead),
    MODEL_VAR(avb, State, Flags::DynamicRead),
    MODEL_VAR(davb, State, Flags::DynamicRead),
    MODEL_VAR(aucb, State, Flags::DynamicRead),
    MODEL_VAR(z99984, State, Flags::DynamicRead),
    MODEL_VAR(z99983, State, Flags::DynamicRead),
    MODEL_VAR(urb, State, Flags::DynamicRead),
    MODEL_VAR(z99981, State, Flags::DynamicRead),
    MODEL_VAR(z99914, State, Flags::DynamicRead),
    MODEL_VAR(z99978, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99976, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99980, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99974, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99972, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99970, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99968, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99966, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99964, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99962, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99960, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99958, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99956, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99954, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99952, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99950, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99948, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99946, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99944, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99942, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99940, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99938, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99936, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99934, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99932, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99930, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99928, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99926, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99924, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99922, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99920, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99918, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99916, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99913, Derivative, Flags::DynamicRead),
    MODEL_VAR(z99977, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99975, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99979, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99973, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99971, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99969, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99967, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99965, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99963, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99961, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99959, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99957, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99955, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99953, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99951, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99949, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99947, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99945, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99943, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99941, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99939, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99937, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99935, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99933, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99931, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99929, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99927, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99925, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99923, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99921, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99919, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99917, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99915, InitialCondition, Flags::Dynamic),
    MODEL_VAR(z99912, InitialCondition, Flags::Dynamic),
    MODEL_VAR(ids, ModelVar, Flags::ReadInteger),
    MODEL_VAR(multe, ModelVar, Flags::ConstantInteger),
    MODEL_VAR(drt, ModelVar, Flags::ConstantArray),
    MODEL_VAR(drp, ModelVar, Flags::ConstantArray),
    MODEL_VAR(bw, ModelVar, Flags::Constant),
    MODEL_VAR(qpc, ModelVar, Flags::Constant),
    MODEL_VAR(qcc, ModelVar, Flags::Constant),
    MODEL_VAR(qfc, ModelVar, Flags::Constant),
    MODEL_VAR(qlc, ModelVar, Flags::Constant),
    MODEL_VAR(qrc, ModelVar, Flags::Read),
    MODEL_VAR(qc, ModelVar, Flags::Read),
    MODEL_VAR(qp, ModelVar, Flags::Read),
    MODEL_VAR(vac, ModelVar, Flags::Constant),
    MODEL_VAR(vfc, ModelVar, Flags::Constant),
    MODEL_VAR(vlc, ModelVar, Flags::Constant),
    MODEL_VAR(vluc, ModelVar, Flags::Constant),
    MODEL_VAR(vvbc, ModelVar, Flags::Constant),
    MODEL_VAR(vrc, ModelVar, Flags::Read),
    MODEL_VAR(pb, ModelVar, Flags::Constant),
    MODEL_VAR(pf, ModelVar, Flags::Constant),
    MODEL_VAR(pl, ModelVar, Flags::Constant),
    MODEL_VAR(plu, ModelVar, Flags::Constant),
    MODEL_VAR(pr, ModelVar, Flags::Constant),
    MODEL_VAR(km, ModelVar, Flags::Constant),
    MODEL_VAR(vmaxc, ModelVar, Flags::Constant),
    MODEL_VAR(vmax, ModelVar, Flags::Read),
    MODEL_VAR(vmax2c, ModelVar, Flags::Constant),
    MODEL_VAR(vmax2, ModelVar, Flags::Read),
    MODEL_VAR(km2, ModelVar, Flags::Constant),
    MODEL_VAR(kllc, ModelVar, Flags::Constant),
    MODEL_VAR(kll, ModelVar, Flags::Read),
    MODEL_VAR(k1c, ModelVar, Flags::Constant),
    MODEL_VAR(k1, ModelVar, Flags::Read),
    MODEL_VAR(kbl, ModelVar, Flags::Constant),
    MODEL_VAR(fracin, ModelVar, Flags::Constant),
    MODEL_VAR(fracinw, ModelVar, Flags::Constant),
    MODEL_VAR(fracinh, ModelVar, Flags::Read),
    MODEL_VAR(kfec, ModelVar, Flags::Constant),
    MODEL_VAR(mwme, ModelVar, Flags::Constant),
    MODEL_VAR(vchc, ModelVar, Flags::Constant),
    MODEL_VAR(rats, ModelVar, Flags::Constant),
    MODEL_VAR(kloss, ModelVar, Flags::Constant),
    MODEL_VAR(qf, ModelVar, Flags::Read),
    MODEL_VAR(ql, ModelVar, Flags::Read),
    MODEL_VAR(qr, ModelVar, Flags::Read),
    MODEL_VAR(vab, ModelVar, Flags::Read),
    MODEL_VAR(vf, ModelVar, Flags::Read),
    MODEL_VAR(vl, ModelVar, Flags::Read),
    MODEL_VAR(vlu, ModelVar, Flags::Read),
    MODEL_VAR(vr, ModelVar, Flags::Read),
    MODEL_VAR(vvb, ModelVar, Flags::Read),
    MODEL_VAR(vbl, ModelVar, Flags::None),
    MODEL_VAR(tchng, ModelVar, Flags::Constant),
    MODEL_VAR(tstop, ModelVar, Flags::Constant),
    MODEL_VAR(points, ModelVar, Flags::Constant),
    MODEL_VAR(rest, ModelVar, Flags::Constant),
    MODEL_VAR(work, ModelVar, Flags::Constant),
    MODEL_VAR(qpchr, ModelVar, Flags::Constant),
    MODEL_VAR(qcchr, ModelVar, Flags::Constant),
    MODEL_VAR(qlchr, ModelVar, Flags::Constant),
    MODEL_VAR(qfchr, ModelVar, Flags::Constant),
    MODEL_VAR(qpchw, ModelVar, Flags::Constant),
    MODEL_VAR(qcchw, ModelVar, Flags::Constant),
    MODEL_VAR(qlchw, ModelVar, Flags::Constant),
    MODEL_VAR(qfchw, ModelVar, Flags::Constant),
    MODEL_VAR(concppm, ModelVar, Flags::Constant),
    MODEL_VAR(vch, ModelVar, Flags::Read),
    MODEL_VAR(concmg, ModelVar, Flags::Read),
    MODEL_VAR(acho, ModelVar, Flags::Read),
    MODEL_VAR(cvbbg, ModelVar, Flags::Constant),
    MODEL_VAR(vcvbbg, ModelVar, Flags::Constant),
    MODEL_VAR(rincbg, ModelVar, Flags::Constant),
    MODEL_VAR(incbg, ModelVar, Flags::Constant),
    MODEL_VAR(dcvbbg, ModelVar, Flags::Constant),
    MODEL_VAR(rur0, ModelVar, Flags::Constant),
    MODEL_VAR(cvbg, ModelVar, Flags::Read),
    MODEL_VAR(cvlbg, ModelVar, Flags::Read),
    MODEL_VAR(raobg, ModelVar, Flags::Read),
    MODEL_VAR(cab0, ModelVar, Flags::Read),
    MODEL_VAR(aab0, ModelVar, Flags::Read),
    MODEL_VAR(af0, ModelVar, Flags::Read),
    MODEL_VAR(al0, ModelVar, Flags::Read),
    MODEL_VAR(alu0, ModelVar, Flags::Read),
    MODEL_VAR(ar0, ModelVar, Flags::Read),
    MODEL_VAR(avb0, ModelVar, Flags::Read),
    MODEL_VAR(abl0, ModelVar, Flags::Read),
    MODEL_VAR(dcvlbg, ModelVar, Flags::Read),
    MODEL_VAR(draobg, ModelVar, Flags::Read),
    MODEL_VAR(dcab0, ModelVar, Flags::Read),
    MODEL_VAR(daab0, ModelVar, Flags::Read),
    MODEL_VAR(daf0, ModelVar, Flags::Read),
    MODEL_VAR(dal0, ModelVar, Flags::Read),
    MODEL_VAR(dalu0, ModelVar, Flags::Read),
    MODEL_VAR(dar0, ModelVar, Flags::Read),
    MODEL_VAR(davb0, ModelVar, Flags::Read),
    MODEL_VAR(kas, ModelVar, Flags::Constant),
    MODEL_VAR(kmasc, ModelVar, Flags::Constant),
    MODEL_VAR(kmas, ModelVar, Flags::Read),
    MODEL_VAR(vasc, ModelVar, Flags::Constant),
    MODEL_VAR(vas, ModelVar, Flags::Read),
    MODEL_VAR(kai, ModelVar, Flags::Constant),
    MODEL_VAR(ksi, ModelVar, Flags::Constant),
    MODEL_VAR(dose, ModelVar, Flags::Constant),
    MODEL_VAR(ods, ModelVar, Flags::Constant),
    MODEL_VAR(odose, ModelVar, Flags::Read),
    MODEL_VAR(raoz, ModelVar, Flags::Read),
    MODEL_VAR(dwdose, ModelVar, Flags::Constant),
    MODEL_VAR(per1, ModelVar, Flags::Constant),
    MODEL_VAR(dur1, ModelVar, Flags::Constant),
    MODEL_VAR(per2, ModelVar, Flags::Constant),
    MODEL_VAR(dur2, ModelVar, Flags::Constant),
    MODEL_VAR(fnight, ModelVar, Flags::Constant),
    MODEL_VAR(days, ModelVar, Flags::Constant),
    MODEL_VAR(metd, ModelVar, Flags::Constant),
    MODEL_VAR(tmetf, ModelVar, Flags::Read),
    MODEL_VAR(dayon, ModelVar, Flags::Read),
    MODEL_VAR(dwrnight, ModelVar, Flags::Read),
    MODEL_VAR(dwrday, ModelVar, Flags::Read),
    MODEL_VAR(idose, ModelVar, Flags::Read),
    MODEL_VAR(rdrink, ModelVar, Flags::Constant),
    MODEL_VAR(drdose, ModelVar, Flags::Constant),
    MODEL_VAR(z99999, ModelVar, Flags::Read),
    MODEL_VAR(todose, ModelVar, Flags::Read),
    MODEL_VAR(ivdose, ModelVar, Flags::Constant),
    MODEL_VAR(tinf, ModelVar, Flags::Constant),
    MODEL_VAR(tiv, ModelVar, Flags::Read),
    MODEL_VAR(iv1, ModelVar, Flags::Read),
    MODEL_VAR(livr0, ModelVar, Flags::Constant),
    MODEL_VAR(rliv0, ModelVar, Flags::Read),
    MODEL_VAR(cizone, ModelVar, Flags::Read),
    MODEL_VAR(ivzone, ModelVar, Flags::Read),
    MODEL_VAR(day, ModelVar, Flags::Read),
    MODEL_VAR(newday, ModelVar, Flags::Read),
    MODEL_VAR(ivr, ModelVar, Flags::DynamicRead),
    MODEL_VAR(z99998, ModelVar, Flags::DynamicRead),
    MODEL_VAR(z99997, ModelVar, Flags::DynamicRead),
    MODEL_VAR(z99996, ModelVar, Flags::DynamicRead),
    MODEL_VAR(z99995, ModelVar, Flags::DynamicRead),
    MODEL_VAR(z99994, ModelVar, Flags::DynamicRead),
    MODEL_VAR(z99993, ModelVar, Flags::DynamicRead),
    MODEL_VAR(z99992, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dwing, ModelVar, Flags::DynamicRead),
    MODEL_VAR(ras, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rstom, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rint, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rfec, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rlz, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rao, ModelVar, Flags::DynamicRead),
    MODEL_VAR(raab, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cvlu, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cab, ModelVar, Flags::DynamicRead),
    MODEL_VAR(draab, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dcvlu, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dcab, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rf, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cvf, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cf, ModelVar, Flags::DynamicRead),
    MODEL_VAR(drf, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dcvf, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dcf, ModelVar, Flags::DynamicRead),
    MODEL_VAR(ral, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cvl, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rmetl, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rmetl2, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rmetl3, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cl, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dral, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dcvl, ModelVar, Flags::DynamicRead),
    MODEL_VAR(drmetl, ModelVar, Flags::DynamicRead),
    MODEL_VAR(drmetl2, ModelVar, Flags::DynamicRead),
    MODEL_VAR(drmetl3, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dcl, ModelVar, Flags::DynamicRead),
    MODEL_VAR(tcvl, ModelVar, Flags::DynamicRead),
    MODEL_VAR(amet, ModelVar, Flags::DynamicRead),
    MODEL_VAR(amet24, ModelVar, Flags::Dynamic),
    MODEL_VAR(z99991, ModelVar, Flags::DynamicRead),
    MODEL_VAR(ametf, ModelVar, Flags::Dynamic),
    MODEL_VAR(rach, ModelVar, Flags::DynamicRead),
    MODEL_VAR(clex, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cch, ModelVar, Flags::DynamicRead),
    MODEL_VAR(ccppm, ModelVar, Flags::Dynamic),
    MODEL_VAR(ralu, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cvb, ModelVar, Flags::DynamicRead),
    MODEL_VAR(clu, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dralu, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dcvb, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dclex, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dclu, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rinh, ModelVar, Flags::DynamicRead),
    MODEL_VAR(ainhc, ModelVar, Flags::Dynamic),
    MODEL_VAR(raex, ModelVar, Flags::DynamicRead),
    MODEL_VAR(z99989, ModelVar, Flags::DynamicRead),
    MODEL_VAR(aex, ModelVar, Flags::DynamicRead),
    MODEL_VAR(aexc, ModelVar, Flags::Dynamic),
    MODEL_VAR(z99987, ModelVar, Flags::DynamicRead),
    MODEL_VAR(axf, ModelVar, Flags::Dynamic),
    MODEL_VAR(rar, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cvr, ModelVar, Flags::DynamicRead),
    MODEL_VAR(cr, ModelVar, Flags::DynamicRead),
    MODEL_VAR(drar, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dcvr, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dcr, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rurb, ModelVar, Flags::DynamicRead),
    MODEL_VAR(ravb, ModelVar, Flags::DynamicRead),
    MODEL_VAR(drurb, ModelVar, Flags::DynamicRead),
    MODEL_VAR(dravb, ModelVar, Flags::DynamicRead),
    MODEL_VAR(aucbb, ModelVar, Flags::Dynamic),
    MODEL_VAR(z99985, ModelVar, Flags::DynamicRead),
    MODEL_VAR(aucbf, ModelVar, Flags::Dynamic),
    MODEL_VAR(rbl, ModelVar, Flags::DynamicRead),
    MODEL_VAR(abl, ModelVar, Flags::DynamicRead),
    MODEL_VAR(rur, ModelVar, Flags::Dynamic),
    MODEL_VAR(z99982, ModelVar, Flags::DynamicRead),
    MODEL_VAR(urbf, ModelVar, Flags::Dynamic),
    MODEL_VAR(tbody, ModelVar, Flags::DynamicRead),
    MODEL_VAR(metaborclrd, ModelVar, Flags::DynamicRead),
    MODEL_VAR(tmass, ModelVar, Flags::DynamicRead),
    MODEL_VAR(tdose, ModelVar, Flags::DynamicRead),
    MODEL_VAR(massbal, ModelVar, Flags::Dynamic),
    MODEL_VAR(qtot, ModelVar, Flags::DynamicRead),
    MODEL_VAR(qrecov, ModelVar, Flags::Dynamic),
    MODEL_VAR(mdrinkp, ModelVar, Flags::ConstantArray),
    MODEL_VAR(cint, CommInterval, Flags::None),
    MODEL_VAR(ialg, Algorithm, Flags::AlgorithmSelector),
    MODEL_VAR(nstp, StepsPerInterval, Flags::None),
    MODEL_VAR(maxt, MaxStep, Flags::None),
    MODEL_VAR(mint, MinStep, Flags::None),
    MODEL_VAR(zzierr, MinStepViolation, Flags::None),
    MODEL_VAR(zzstopflag, RunFlag, Flags::None),
    MODEL_VAR(zzrnfl, RunFlag, Flags::None),
    MODEL_VAR(zznist, RunFlag, Flags::None),
    MODEL_VAR(zznblk, RunFlag, Flags::None),
    MODEL_VAR(zzfrfl, RunFlag, Flags::None),
    MODEL_VAR(zzjefl, RunFlag, Flags::None),
    MODEL_VAR(zzndst, RunFlag, Flags::None),
    MODEL_VAR(zzicon, RunFlag, Flags::None),
    MODEL_VAR(zzicfl, RunFlag, Flags::None),
    MODEL_VAR(zznavr, RunFlag, Flags::None),
    MODEL_VAR(zzinstidx, RunFlag, Flags::None),
    MODEL_VAR(zzstepstop, RunFlag, Flags::None),
    MODEL_VAR(nciout, RunOption, Flags::None),
    MODEL_VAR(cioitg, RunOption, Flags::None),
    MODEL_VAR(cjvitg, RunOption, Flags::None),
    MODEL_VAR(cssitg, RunOption, Flags::None),
    MODEL_VAR(dpsitg, RunOption, Flags::None),
    MODEL_VAR(ecsitg, RunOption, Flags::None),
    MODEL_VAR(fdeitg, RunOption, Flags::None),
    MODEL_VAR(mxoitg, RunOption, Flags::None),
    MODEL_VAR(nrwitg, RunOption, Flags::None),
    MODEL_VAR(nxeitg, RunOption, Flags::None),
    MODEL_VAR(tjnitg, RunOption, Flags::None),
    MODEL_VAR(tsmitg, RunOption, Flags::None),
    MODEL_VAR(weditg, RunOption, Flags::None),
    MODEL_VAR(wesitg, RunOption, Flags::None),
    MODEL_VAR(wnditg, RunOption, Flags::None),
    MODEL_VAR(wxditg, RunOption, Flags::None),
    MODEL_VAR(cieitg, RunOption, Flags::None),
    MODEL_VAR(ubwitg, RunOption, Flags::None),
    MODEL_VAR(lbwitg, RunOption, Flags::None),
    MODEL_VAR(omfitg, RunOption, Flags::None),
    MODEL_VAR(cmd, RunOption, Flags::None),
    MODEL_VAR(dis, RunOption, Flags::None),
    MODEL_VAR(ndbug, RunOption, Flags::None),
    MODEL_VAR(plt, RunOption, Flags::None),
    MODEL_VAR(prn, RunOption, Flags::None),
    MODEL_VAR(malprn, RunOption, Flags::None),
    MODEL_VAR(rrr, RunOption, Flags::None),
    MODEL_VAR(save, RunOption, Flags::None),
    MODEL_VAR(zzticg, IndVarInitial, Flags::None),
};

#undef MODEL_VAR

// Fixes the table length at the 372 that TarnSimMain passes first to TarnSimSetSystemInfo, so
// adding or removing an entry fails here until both agree.
static_assert(std::size(kVariables) == 372);

// Byte width that the layout check assumes for each code: 1 for Bool, 8 for Double, and 4 for Long
// and Float through the default. A member whose real element differs fails the size comparison.
constexpr size_t ElementSize(uint32_t datatype) {
    switch (datatype) {
    case Bool:
        return 1;
    case Double:
        return 8;
    default:
        return 4;
    }
}

// The runtime hands the driver the first address of each state block, so the storage must be
// one block in index order, every variable aligned to its element size and nothing in between
// beyond that alignment.
constexpr bool IsOneBlockInIndexOrder() {
    // end is one past the last byte of the previous entry, starting at the top of MethanolModel.
    size_t end = 0;
    for (const VariableEntry& v : kVariables) {
        const size_t element = ElementSize(v.datatype);
        // A scalar counts as one element. Because dimension holds only the first extent, a
        // double[3][2] member has a sizeof of 48 against 8 times 3, which is 24, and so fails the
        // check.
        const size_t count = v.dimension == 0 ? 1 : v.dimension;
        // Rounds end up to the next multiple of the element size: with end 13 and element 8, (13 +
        // 7) / 8 * 8 gives 16, and an end of 16 stays 16.
        const size_t aligned = (end + element - 1) / element * element;
        // Rejects any entry whose storage differs from its element count, and any gap wider than
        // alignment padding. Reordering members of MethanolModel or rows of the table trips this.
        if (v.size != element * count || v.offset != aligned) {
            return false;
        }
        end = v.offset + v.size;
    }
    return true;
}

// Evaluated at compile time, so a disagreement between the table and MethanolModel stops the build
// instead of handing the runtime a misplaced pointer.
static_assert(IsOneBlockInIndexOrder());
// These pin where each section begins: t at the top, states from 1, derivatives from 35, initial
// conditions from 69 and model variables from 103 doubles. Each run of 34 entries therefore spans
// 34 doubles.
static_assert(offsetof(MethanolModel, t) == 0);
static_assert(offsetof(MethanolModel, stom) == 1 * sizeof(double));
static_assert(offsetof(MethanolModel, z99978) == 35 * sizeof(double));
static_assert(offsetof(MethanolModel, z99977) == 69 * sizeof(double));
static_assert(offsetof(MethanolModel, ids) == 103 * sizeof(double));

// Reads character k of the entry's flag string: '1' gives 1 and any other character gives 0.
// Register calls it with k from 0 to 10.
uint32_t Flag(const VariableEntry& v, int k) {
    return v.flags[k] == '1' ? 1 : 0;
}

// Sends one entry to the runtime under number var in up to three calls: the descriptor, then the
// extended info, then the metadata.
void Register(uint32_t var, const VariableEntry& v) {
    // A tolerance below zero leaves the runtime's default in place.
    TarnSimSetVariableDescriptor(var, v.name, v.datatype, v.symbolType, v.dimension, 0, 0, 0, 0, 0,
                                 -1.0, -1.0);
    // The eleven flags go in string order, position 0 first, followed by two arguments that are
    // always 0.
    TarnSimSetVariableExtendedInfo(var, Flag(v, 0), Flag(v, 1), Flag(v, 2), Flag(v, 3), Flag(v, 4),
                                   Flag(v, 5), Flag(v, 6), Flag(v, 7), Flag(v, 8), Flag(v, 9),
                                   Flag(v, 10), 0, 0);
    // Looked up by the registered name. A null result skips the call, leaving that variable
    // without a group, unit or description.
    if (const MethanolMetadata* meaning = FindMethanolMetadata(v.name))
        TarnSimSetVariableMetadata(var, meaning->group, meaning->unit, meaning->description);
}

} // namespace

extern "C" {

// Declares the system, then registers each table entry under its position plus one, so t is 1 and
// zzticg is 372.
void TarnSimMain(void) {
    // 372 equals the asserted table length, 34 equals the number of State entries and 222 equals
    // the number of ModelVar entries. Changing the table without changing these leaves them
    // disagreeing.
    TarnSimSetSystemInfo(372, 34, 0, 0, 222, 1, 5, zzinitialize, zzsimulation, zzderivative, 0);
    // Numbering starts at 1 and walks kVariables in the same order as zzinitialize, so a number
    // means the same variable in both.
    uint32_t var = 1;
    for (const VariableEntry& v : kVariables) {
        Register(var++, v);
    }
}

// Every instance is bound to the same storage, so instances of this model share their variables.
uint32_t zzinitialize(uint32_t instance) {
    // Offsets count bytes from the start of MethanolModel, so the base is taken as a char pointer
    // so that adding an offset moves by bytes.
    char* block = reinterpret_cast<char*>(&theMethanolModel);
    uint32_t var = 1;
    for (const VariableEntry& v : kVariables) {
        // Points variable var of this instance at the member itself, so the runtime reads and
        // writes the model's storage directly with no copying.
        TarnSimSetVariablePointer(instance, var++, block + v.offset);
    }
    // zzinstidx, itself registered as a RunFlag, receives the latest instance number. With shared
    // storage, each later call overwrites the value an earlier call stored.
    theMethanolModel.zzinstidx = static_cast<int32_t>(instance);
    // Returns the instance number it was given, unchanged.
    return instance;
}

} // extern "C"
