// The model kit: registration, binding and the run loop that every compiled
// model shares, around the model's own table of variables.
#include "platform/SharedFlag.h"
#include "tarnsim/TarnSimModelKit.h"

#include <cstddef>
#include <span>

namespace {

// Chooses a standard variable's unit text. Time takes the unit of the model's independent
// variable, Number gives the dimensionless unit, and None gives no unit.
enum class Unit { None, Time, Number };

// One row per control variable. The offset locates the member inside TarnStandardVariables, so
// binding can point at model->standard plus that offset.
struct StandardVariable {
    const char* name;
    uint32_t datatype;
    uint32_t symbolType;
    size_t offset;
    uint32_t group;
    Unit unit;
    const char* description;
};

constexpr uint32_t kLong = TarnDatatypeLong, kDouble = TarnDatatypeDouble, kBool = TarnDatatypeBool;
constexpr uint32_t kParameter = TarnGroupParameter, kOutput = TarnGroupOutput,
                   kInternal = TarnGroupInternal, kUnspecified = TarnGroupUnspecified;
// This shared description marks entries as kept for registration only.
constexpr const char* kUnused = "run option the runtime does not use";

// #member turns the member name into the registered name. For example, STANDARD(cint, ...)
// registers "cint" at offsetof(TarnStandardVariables, cint).
#define STANDARD(member, datatype, symbolType, group, unit, description)                           \
    {                                                                                              \
#member, datatype, symbolType, offsetof(TarnStandardVariables, member), group, unit,       \
            description                                                                            \
    }
// A FLAG entry has symbol type 12, no group, no unit and no description. Because the description
// is null, TarnSimRegisterModel writes no metadata for it.
#define FLAG(member, datatype) STANDARD(member, datatype, 12, kUnspecified, Unit::None, nullptr)

// In registration order: tstop among the model's other variables, then the
// control block, whose order and types the runtime relies on.
constexpr StandardVariable kStandard[] = {
    STANDARD(tstop, kDouble, 5, kParameter, Unit::Time, "end of the run"),
    STANDARD(cint, kDouble, 6, kParameter, Unit::Time,
             "communication interval: time between output points"),
    STANDARD(ialg, kLong, 7, kParameter, Unit::Number, "integration algorithm code"),
    STANDARD(nstp, kLong, 8, kParameter, Unit::Number,
             "integration steps per communication interval (fixed-step methods)"),
    STANDARD(maxt, kDouble, 9, kParameter, Unit::Time, "largest integration step"),
    STANDARD(mint, kDouble, 10, kParameter, Unit::Time,
             "smallest integration step, and the state events' location tolerance"),
    STANDARD(zzierr, kBool, 11, kUnspecified, Unit::None, nullptr),
    FLAG(zzstopflag, kBool),
    FLAG(zzrnfl, kBool),
    FLAG(zznist, kLong),
    FLAG(zznblk, kLong),
    FLAG(zzfrfl, kBool),
    FLAG(zzjefl, kBool),
    FLAG(zzndst, kLong),
    FLAG(zzicon, kLong),
    FLAG(zzicfl, kBool),
    FLAG(zznavr, kLong),
    FLAG(zzinstidx, kLong),
    FLAG(zzstepstop, kBool),
    STANDARD(nciout, kLong, 13, kParameter, Unit::Number,
             "communication intervals per output point"),
    STANDARD(cioitg, kLong, 13, kOutput, Unit::Number, "order the integrator currently uses"),
    STANDARD(cjvitg, kBool, 13, kParameter, Unit::Number,
             "integrator option: check the numerical Jacobian (switch)"),
    STANDARD(cssitg, kDouble, 13, kOutput, Unit::Time, "step size the integrator currently uses"),
    STANDARD(dpsitg, kBool, 13, kInternal, Unit::Number, kUnused),
    STANDARD(ecsitg, kBool, 13, kInternal, Unit::Number, kUnused),
    STANDARD(fdeitg, kBool, 13, kInternal, Unit::Number, kUnused),
    STANDARD(mxoitg, kLong, 13, kParameter, Unit::Number,
             "integrator option: highest order of a multistep method"),
    STANDARD(nrwitg, kBool, 13, kInternal, Unit::Number, kUnused),
    STANDARD(nxeitg, kBool, 13, kInternal, Unit::Number, kUnused),
    STANDARD(tjnitg, kDouble, 13, kParameter, Unit::Number,
             "integrator option: threshold of the Jacobian's non-linearity measure"),
    STANDARD(tsmitg, kBool, 13, kParameter, Unit::Number,
             "integrator option: two-sided Jacobian differences (switch)"),
    STANDARD(weditg, kBool, 13, kParameter, Unit::Number, "write a line for each event (switch)"),
    STANDARD(wesitg, kBool, 13, kParameter, Unit::Number,
             "write the run's statistics at its end (switch)"),
    STANDARD(wnditg, kBool, 13, kParameter, Unit::Number,
             "write the integrator's trace of each step (switch)"),
    STANDARD(wxditg, kBool, 13, kParameter, Unit::Number,
             "write the solvers' detailed trace (switch)"),
    STANDARD(cieitg, kBool, 13, kParameter, Unit::Number,
             "end the communication interval, and give output, at each event (switch)"),
    STANDARD(ubwitg, kLong, 13, kParameter, Unit::Number,
             "upper bandwidth of a banded Jacobian (cvode); negative for a dense one"),
    STANDARD(lbwitg, kLong, 13, kParameter, Unit::Number,
             "lower bandwidth of a banded Jacobian (cvode); negative for a dense one"),
    STANDARD(omfitg, kLong, 13, kParameter, Unit::Number, "method flag of odepack"),
    STANDARD(cmd, kLong, 13, kInternal, Unit::Number, kUnused),
    STANDARD(dis, kLong, 13, kInternal, Unit::Number, kUnused),
    STANDARD(ndbug, kLong, 13, kInternal, Unit::Number, kUnused),
    STANDARD(plt, kLong, 13, kInternal, Unit::Number, kUnused),
    STANDARD(prn, kLong, 13, kInternal, Unit::Number, kUnused),
    STANDARD(malprn, kLong, 13, kInternal, Unit::Number, kUnused),
    STANDARD(rrr, kLong, 13, kInternal, Unit::Number, kUnused),
    STANDARD(save, kLong, 13, kInternal, Unit::Number, kUnused),
    STANDARD(zzticg, kDouble, 1, kInternal, Unit::Time, "start time"),
};

#undef FLAG
#undef STANDARD

// Registration numbers and binding addresses both follow this table's order. Adding a member of
// the control block means extending this count too.
static_assert(std::size(kStandard) == 48, "tstop and the 47 of the control block");

std::span<const TarnModelVariable> Variables(const TarnModel* model) {
    // numVariables must match the length of the variables array, because the span trusts it.
    return {model->variables, model->numVariables};
}

// The states that follow the independent variable.
uint32_t CountStates(std::span<const TarnModelVariable> variables) {
    // Counts consecutive state entries from index 1, stopping at the first non-state entry or the
    // end. For example, the types independent, state, state, derivative give 2.
    uint32_t states = 0;
    while (1 + states < variables.size() && variables[1 + states].symbolType == TarnSymbolState)
        ++states;
    return states;
}

// A group of variables the integrator treats as one array of doubles.
bool IsDoubleArray(std::span<const TarnModelVariable> group, uint32_t symbolType) {
    // Each entry must have the given symbol type, hold a double, and sit exactly k doubles past
    // the first entry's address, so the group is contiguous. An empty group passes.
    for (size_t k = 0; k < group.size(); ++k) {
        const TarnModelVariable& v = group[k];
        if (v.symbolType != symbolType || v.datatype != TarnDatatypeDouble ||
            static_cast<double*>(v.address) != static_cast<double*>(group[0].address) + k)
            return false;
    }
    return true;
}

bool FitsTheLayout(std::span<const TarnModelVariable> variables, uint32_t states) {
    // The size test comes first so that the subspans below stay inside the table. With 2 states,
    // at least 7 entries are needed.
    if (variables.empty() || 1 + 3 * states > variables.size() ||
        variables[0].symbolType != TarnSymbolIndependent ||
        variables[0].datatype != TarnDatatypeDouble)
        return false;
    for (uint32_t group = 0; group < 3; ++group) {
        // The groups are the states, then symbol type TarnSymbolState+1, then TarnSymbolState+2,
        // each with one entry per state.
        if (!IsDoubleArray(variables.subspan(1 + group * states, states), TarnSymbolState + group))
            return false;
    }
    // After the three groups, only plain variables may follow.
    for (const TarnModelVariable& v : variables.subspan(1 + 3 * states)) {
        if (v.symbolType != TarnSymbolVariable)
            return false;
    }
    return true;
}

const char* UnitText(Unit unit, const char* timeUnit) {
    switch (unit) {
    case Unit::Time:
        return timeUnit;
    case Unit::Number:
        return TARN_UNIT_DIMENSIONLESS;
    case Unit::None:
        break;
    }
    // Reached only for Unit::None.
    return nullptr;
}

void Register(uint32_t var, const char* name, uint32_t datatype, uint32_t symbolType,
              double relativeTolerance, double absoluteTolerance) {
    // Dimensions, extended flags, section tag and element length are all zero for every variable
    // registered here.
    TarnSimSetVariableDescriptor(var, name, datatype, symbolType, 0, 0, 0, 0, 0, 0,
                                 relativeTolerance, absoluteTolerance);
    TarnSimSetVariableExtendedInfo(var, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace

extern "C" {

void TarnSimRegisterModel(const TarnModel* model) {
    const std::span<const TarnModelVariable> variables = Variables(model);
    // States are counted even in a table that fails the layout check. Only the "others" count
    // below tells hosts the table is unusable.
    const uint32_t states = CountStates(variables);
    // The model's other variables and tstop. A table out of order gets
    // counts that cannot fit, so that hosts refuse to run the model rather
    // than integrate the wrong variables.
    const uint32_t others = FitsTheLayout(variables, states)
                                ? model->numVariables - 1 - 3 * states + 1
                                : model->numVariables + 1;
    // Example: 10 model variables and 2 states in a fitting table give 10-1-6+1 = 4 others. A
    // non-fitting table gives 11. The total adds the 48 standard entries, with one derivative
    // section and no algebraic or delay states.
    TarnSimSetSystemInfo(model->numVariables + std::size(kStandard), states, 0, 0, others, 1,
                         model->numDiscreteSections, model->initialize, model->simulate,
                         model->section, 0);
    // Numbers start at 1. Model variables take 1 to numVariables, and the standard entries follow
    // in kStandard order. TarnSimBindModel must use this same numbering.
    uint32_t var = 1;
    for (const TarnModelVariable& v : variables) {
        Register(var, v.name, v.datatype, v.symbolType, v.relativeTolerance, v.absoluteTolerance);
        TarnSimSetVariableMetadata(var++, v.group, v.unit, v.description);
    }
    // The independent variable's unit becomes the time unit of the standard time entries.
    const char* timeUnit = variables.empty() ? nullptr : variables[0].unit;
    for (const StandardVariable& s : kStandard) {
        // Standard entries get -1.0 for both tolerances.
        Register(var, s.name, s.datatype, s.symbolType, -1.0, -1.0);
        if (s.description != nullptr)
            TarnSimSetVariableMetadata(var, s.group, UnitText(s.unit, timeUnit), s.description);
        ++var;
    }
}

uint32_t TarnSimBindModel(uint32_t instance, const TarnModel* model) {
    // Binds in the same order that TarnSimRegisterModel numbered, so each var index receives the
    // address of the same variable.
    uint32_t var = 1;
    for (const TarnModelVariable& v : Variables(model))
        TarnSimSetVariablePointer(instance, var++, v.address);
    char* standard = reinterpret_cast<char*>(model->standard);
    for (const StandardVariable& s : kStandard)
        TarnSimSetVariablePointer(instance, var++, standard + s.offset);
    // The instance index is returned unchanged.
    return instance;
}

void TarnSimRunModel(uint32_t instance, const TarnModel* model) {
    TarnStandardVariables* standard = model->standard;
    // The run loop reads the time through the first variable, so the table must have at least one
    // entry.
    const double* t = static_cast<const double*>(model->variables[0].address);
    // A continued run keeps the state it stopped with.
    if (SharedFlag::LoadByte(&standard->zzicon) == 0) {
        zznits(instance, "");
        if (model->initial != nullptr)
            model->initial(instance);
        zzrset(instance);
    }
    // The host raises the run flags from its own thread.
    while (!SharedFlag::Load(&standard->zzstopflag) && !SharedFlag::Load(&standard->zzstepstop)) {
        // Once t reaches tstop, zztrmt is called. TarnSimIntegrate still follows in the same pass.
        if (*t >= standard->tstop)
            zztrmt(instance, nullptr);
        TarnSimIntegrate(instance);
    }
}

} // extern "C"
