// Host interface: dosing regimens.
#include "api/HostGuard.h"
#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"
#include "tarnsim/TarnSimDosing.h"

#include <string>

namespace {

TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}

// The schedule of an instance that is not running on another thread; null
// otherwise. A request refused for a running instance says so.
DoseSchedule* Schedule(uint32_t index) {
    // An unknown instance, or one without a solver, gives null with no refusal text. Only the
    // running-elsewhere case writes one.
    SystemInstance* instance = Runtime()->GetSystemInstance(index);
    if (instance == nullptr || instance->solver == nullptr)
        return nullptr;
    // The schedule belongs to the instance's solver. The refusal is written for this index, so the
    // host can see why its dose call did nothing.
    if (Runtime()->GetExecutionManager().IsRunningElsewhere()) {
        Runtime()->WriteRefusal(
            index, "Error: the dose schedule cannot be used while the model runs on another "
                   "thread.");
        return nullptr;
    }
    return &instance->solver->m_doses;
}

bool Refuse(uint32_t index, const std::string& why) {
    // Refuse always returns false, so callers can return it directly. For example, "no dose
    // record" becomes "Error: dose refused: no dose record."
    Runtime()->WriteRefusal(index, ("Error: dose refused: " + why + ".").c_str());
    return false;
}

bool Add(uint32_t index, const TarnDose* dose) {
    DoseSchedule* schedule = Schedule(index);
    if (schedule == nullptr)
        return false;
    if (dose == nullptr)
        return Refuse(index, "no dose record");
    // Schedule returned non-null, which means this index names an existing instance, so the
    // dereference follows from that check.
    const SystemInstance& instance = *Runtime()->GetSystemInstance(index);
    // The result is the half-open range of solver state elements that belong to variable cmt. An
    // empty range means cmt is not an ODE state.
    const auto [first, end] = Runtime()->OdeStateElements(instance, dose->cmt);
    if (first == end) {
        const TarnSimVariableDescriptor* descriptor = Runtime()->GetDescriptor(dose->cmt);
        // Without a descriptor, cmt 7 is named "variable 7" in the refusal.
        const std::string name =
            descriptor != nullptr ? descriptor->name : "variable " + std::to_string(dose->cmt);
        return Refuse(index, name + " is not an ODE state");
    }
    // The element is relative to the variable. With first 10 and end 13, elements 0 to 2 are
    // accepted and element 3 is refused.
    if (dose->element >= end - first)
        return Refuse(index, "element " + std::to_string(dose->element) + " lies outside " +
                                 Runtime()->GetDescriptor(dose->cmt)->name);
    // The record stores the absolute element, so element 2 of a variable starting at 10 is stored
    // as 12. TarnDoseGetGiven subtracts first again.
    const DoseSchedule::Dose record{dose->cmt,  static_cast<uint32_t>(first + dose->element),
                                    dose->time, dose->amt,
                                    dose->rate, dose->ii,
                                    dose->addl};
    // A null result means the record is acceptable. Otherwise it is the reason text.
    if (const char* refusal = DoseSchedule::Refusal(record))
        return Refuse(index, refusal);
    schedule->Add(record);
    return true;
}

} // namespace

extern "C" {

bool TarnDoseAdd(uint32_t index, const TarnDose* dose) {
    return HostGuard(false, [&] { return Add(index, dose); });
}

void TarnDoseClear(uint32_t index) {
    HostGuard([&] {
        if (DoseSchedule* schedule = Schedule(index))
            schedule->Clear();
    });
}

uint32_t TarnDoseGetNumberScheduled(uint32_t index) {
    return HostGuard(0u, [&] {
        const DoseSchedule* schedule = Schedule(index);
        // The count is narrowed to uint32_t for the host.
        return schedule != nullptr ? static_cast<uint32_t>(schedule->ScheduledCount()) : 0u;
    });
}

uint32_t TarnDoseGetNumberGiven(uint32_t index) {
    return HostGuard(0u, [&] {
        const DoseSchedule* schedule = Schedule(index);
        return schedule != nullptr ? static_cast<uint32_t>(schedule->Given().size()) : 0u;
    });
}

bool TarnDoseGetGiven(uint32_t index, uint32_t number, TarnDose* given) {
    return HostGuard(false, [&] {
        const DoseSchedule* schedule = Schedule(index);
        if (schedule == nullptr || given == nullptr || number >= schedule->Given().size())
            return false;
        const DoseSchedule::Dose& dose = schedule->Given()[number];
        const auto [first, end] =
            Runtime()->OdeStateElements(*Runtime()->GetSystemInstance(index), dose.var);
        *given = TarnDose{dose.var,  static_cast<uint32_t>(dose.element - first),
                          dose.time, dose.amount,
                          dose.rate, 0.0,
                          0};
        return true;
    });
}

} // extern "C"
