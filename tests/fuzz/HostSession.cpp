/*
 * Drives the simulation library through one fuzzer input the way a host program would. Play sets
 * up the library and a fresh instance in Begin, then PlayOne decodes up to kMaxCalls calls from
 * FuzzInput and hands each to a family of calls that decodes its own arguments; End finalizes the
 * library. Results the library hands back are read through Touch, and value writes run inside
 * Guarded so the storage check follows them. Within an input, m_lastCreated feeds every index
 * choice, and the library receives addresses into the host buffers m_text, m_source and m_times.
 * The variable numbers, the snapshot and m_tolerancesChanged carry over from one input to the
 * next.
 */
#include "HostSession.h"

#include "StorageSize.h"

#include "TypedCalls.h"
#include "tarnsim/TarnSimDosing.h"

#include "tarnsim/TarnSimMetadata.h"

#include <cstring>
#include <thread>

namespace {

// Enough calls for long sequences, few enough that one input stays quick.
constexpr int kMaxCalls = 64;
// A whole-array write reads as many bytes as the array holds from m_source, so the buffer is this
// large; only its first 64 bytes come from the input (ValueFor).
constexpr size_t kSourceBytes = 64 * 1024;
// Capacity of m_times; SyncPointCall's count is Pick(kMaxTimes + 2) - 1, from -1 to 64, so it
// never indexes past it.
constexpr size_t kMaxTimes = 64;
// Touch reads at most this many bytes (1 MiB) of any storage, so a huge reported array costs
// bounded time.
constexpr uint64_t kMaxTouched = 1 << 20;

// Variables that calls are steered toward; a name the model lacks looks up as 0 and is left out of
// m_interesting.
const char* const kInterestingNames[] = {
    "t",          "tstop",   "cint",   "ialg",   "nstp",   "maxt",      "mint",   "zzticg",
    "stom",       "mdrinkp", "drt",    "drp",    "nciout", "zzinstidx", "zzicon", "zzstopflag",
    "zzstepstop", "mxoitg",  "omfitg", "ubwitg", "lbwitg", "wnditg",    "wxditg", "wesitg",
    "weditg",     "cieitg",  "cjvitg", "bw",     "dose",   "zzierr",    "cioitg", "cssitg",
};

// The algorithm codes worth a run: every known one and a few unknown ones.
const int32_t kAlgorithms[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,          9,
                               10, 11, 12, 13, 14, 15, 16, -1, 0x7fffffff, -0x7fffffff - 1};

} // namespace

// A single session lives for the whole process, so the looked-up variable numbers, the snapshot
// and the instance bookkeeping carry from one input to the next.
HostSession& HostSession::Get() {
    static HostSession session;
    return session;
}

HostSession::HostSession()
    : m_runs(std::this_thread::get_id()), m_source(kSourceBytes, 'A'), m_times(kMaxTimes, 0.0) {
    // The terminating zero lets ValueFor pass the buffer as a text too: it reads as 65535 'A's and
    // ends inside the buffer.
    m_source.back() = 0;
}

// Every input gets the same frame: the watchdog is armed first and disarmed last, and Begin and
// End run even for an empty input. Before each call the tick budget is reset; after it, background
// runs are quiesced and the limits are enforced again, because any call may have changed the
// run-control variables. The loop stops at 64 calls, at the end of the input, or when the watchdog
// reports overtime.
void HostSession::Play(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    m_watchdog.Arm(data, size);
    Begin();
    for (int call = 0; call < kMaxCalls && !in.Empty() && !Overtime(); ++call) {
        m_runs.ResetTickBudget();
        PlayOne(in);
        m_runs.Quiesce();
        EnforceLimits();
    }
    End();
    m_watchdog.Disarm();
}

void HostSession::Begin() {
    m_actions.Reset();
    // Registration data outlive a finalize; of what a host can change in
    // them, only the tolerances are not put back by the snapshot.
    if (m_numSymbols == 0 || m_tolerancesChanged)
        Initialize();
    // Cleared after the check, so only tolerance writes made during this input force the next
    // input to initialize again.
    m_tolerancesChanged = false;
    TarnDebugClearAllBreakpoints(0);
    // The model and its variable numbers stay the same from input to input.
    if (m_numSymbols == 0)
        LookUpVariables();
    // Reset so that the index choices of this input start only from its own instances.
    m_lastCreated = 0;
    // On the first input the new instance supplies the starting values; on later inputs they are
    // written back into it. Take keeps only the variables it could read, so if it reads none,
    // Taken stays false and the next input tries again.
    const uint32_t index = Create();
    if (!m_snapshot.Taken())
        m_snapshot.Take(index);
    else
        m_snapshot.Restore(index);
    // Restored values may lie outside the run limits, so they are clamped before the first call.
    EnforceLimits();
}

void HostSession::End() {
    // Background runs are quiesced before the library is finalized.
    m_runs.Quiesce();
    Finalize();
}

// Runs once, on the first input. A lookup that returns 0 is dropped, so m_interesting holds only
// variables the model has; m_algorithmVar stays 0 when the model lacks that variable.
void HostSession::LookUpVariables() {
    m_numSymbols = TarnGetNumberSymbols();
    m_interesting.clear();
    for (const char* name : kInterestingNames) {
        if (const uint32_t var = TarnGetSymbolIndex(name))
            m_interesting.push_back(var);
    }
    m_limits.LookUp();
    m_algorithmVar = TarnGetSymbolIndex("ialg");
}

// Only a nonzero index counts as created: a failed create leaves m_lastCreated and the watched
// runs as they were.
uint32_t HostSession::Create() {
    Watchdog::LifecycleScope scope(m_watchdog);
    const uint32_t index = TarnCreate();
    if (index != 0) {
        m_lastCreated = index;
        m_runs.Watch(index);
    }
    return index;
}

void HostSession::Destroy(uint32_t index) {
    Watchdog::LifecycleScope scope(m_watchdog);
    TarnDestroy(index);
}

void HostSession::Initialize() {
    Watchdog::LifecycleScope scope(m_watchdog);
    TarnInitialize();
}

void HostSession::Finalize() {
    Watchdog::LifecycleScope scope(m_watchdog);
    TarnFinalize();
}

// An instance counts as existing when reading its variable 1 succeeds; index 0 never does.
bool HostSession::Exists(uint32_t index) const {
    uint32_t datatype = 0, dimensions[6] = {};
    TarnSymbolValue value{};
    return index != 0 && TarnGetSymbolValue(index, 1, &datatype, &value, dimensions);
}

// Any live instance reaches the model's storage: its instances share it.
uint32_t HostSession::LiveIndex() const {
    if (Exists(m_lastCreated))
        return m_lastCreated;
    // Without the last created instance, the first of indices 1 to 99 that reads back is used; 0
    // means none, and then EnforceLimits does nothing.
    for (uint32_t index = 1; index <= 99; ++index) {
        if (Exists(index))
            return index;
    }
    return 0;
}

void HostSession::EnforceLimits() const {
    m_limits.Enforce(LiveIndex());
}

// A value call changes at most the variable it names. Callbacks it caused
// (the message about invalid subscripts) may change anything, so then the
// check is skipped.
template <typename Call> void HostSession::Guarded(uint32_t var, Call call) {
    // Capture records the variable's state on a live instance before the call. Example: with three
    // actions performed before the call and four after it, a callback acted during the call, so
    // Verify is skipped.
    const uint32_t performed = m_actions.Performed();
    m_guard.Capture(LiveIndex(), var);
    call();
    if (m_actions.Performed() == performed)
        m_guard.Verify();
}

void HostSession::Touch(const char* text) {
    if (text != nullptr) {
        // Reading through a volatile keeps strlen from being dropped, so every byte up to the
        // terminator is really read.
        volatile size_t length = std::strlen(text);
        (void)length;
    }
}

void HostSession::Touch(const void* storage, uint64_t bytes) {
    if (storage == nullptr)
        return;
    // Each byte is read through a volatile pointer and the sum goes into a volatile sink, so the
    // reads are kept; a 3 MiB array is read only up to its first 1 MiB.
    const auto* p = static_cast<const volatile uint8_t*>(storage);
    uint8_t sum = 0;
    for (uint64_t i = 0; i < bytes && i < kMaxTouched; ++i)
        sum = static_cast<uint8_t>(sum + p[i]);
    volatile uint8_t sink = sum;
    (void)sink;
}

void HostSession::PlayOne(FuzzInput& in) {
    // Weights out of 18: two each for lifecycle calls, generic sets, typed calls and callbacks,
    // three for blocking runs, and one for each of the rest. Value 17 is split again into
    // reinitialize, stop, and dosing, with dosing twice as likely as either of the others.
    switch (in.Pick(18)) {
    case 0:
    case 1:
        LifecycleCall(in);
        break;
    case 2:
        SymbolCall(in);
        break;
    case 3:
        ToleranceCall(in);
        break;
    case 4:
        SyncPointCall(in);
        break;
    case 5:
        GenericGetCall(in);
        break;
    case 6:
    case 7:
        GenericSetCall(in);
        break;
    case 8:
    case 9:
        TypedCall(in);
        break;
    case 10:
    case 11:
        CallbackCall(in);
        break;
    case 12:
    case 13:
    case 14:
        BlockingRunCall(in);
        break;
    case 15:
        BackgroundRunCall(in, 0);
        break;
    case 16:
        DebugCall(in);
        break;
    default:
        switch (in.Pick(4)) {
        case 0:
            TarnReinitialize(in.Index(m_lastCreated));
            break;
        case 1:
            TarnStop(in.Index(m_lastCreated));
            break;
        default:
            DoseCall(in);
            break;
        }
        break;
    }
}

// Doses into the stomach or any variable, with edge values everywhere; the
// runs that follow give them.
void HostSession::DoseCall(FuzzInput& in) {
    // Every argument can sit at an edge: the element is nonzero one time in four, the repeat count
    // is mostly 0 to 3, and one dose in sixteen is passed as null.
    const uint32_t index = in.Index(m_lastCreated);
    switch (in.Pick(5)) {
    case 0: {
        TarnDose dose{};
        // Half the doses go to the variable named stom, which is looked up by name each time; the
        // rest go to any variable Var picks.
        dose.cmt = in.Flag() ? TarnGetSymbolIndex("stom") : in.Var(m_numSymbols, m_interesting);
        dose.element = in.Pick(4) == 0 ? in.U32() : 0;
        dose.time = in.Double();
        dose.amt = in.Double();
        dose.rate = in.Flag() ? 0.0 : in.Double();
        dose.ii = in.Double();
        dose.addl = in.Pick(4) == 0 ? in.U32() : in.Pick(4);
        TarnDoseAdd(index, in.Pick(16) == 0 ? nullptr : &dose);
        break;
    }
    case 1:
        TarnDoseClear(index);
        break;
    case 2:
        TarnDoseGetNumberScheduled(index);
        break;
    case 3:
        TarnDoseGetNumberGiven(index);
        break;
    default: {
        TarnDose given{};
        // Mostly a small dose number from 0 to 3, and half the time any 32-bit number; one call in
        // eight passes no output.
        const uint32_t number = in.Flag() ? in.U32() : in.Pick(4);
        TarnDoseGetGiven(index, number, in.Pick(8) == 0 ? nullptr : &given);
        break;
    }
    }
}

void HostSession::LifecycleCall(FuzzInput& in) {
    switch (in.Pick(6)) {
    case 0:
        Initialize();
        break;
    case 1:
        Finalize();
        break;
    case 2:
        Create();
        break;
    case 3:
        Destroy(in.Index(m_lastCreated));
        break;
    case 4: {
        const uint32_t index = in.Index(m_lastCreated);
        // A byte below 10 picks one of these section numbers near the edges, and any other byte
        // takes the next four bytes as the section. Example: byte 7 gives 1000.
        const uint32_t sections[] = {0, 1, 2, 499, 500, 501, 999, 1000, 1004, 0xffffffffu};
        const uint8_t b = in.Byte();
        TarnCalcDeriv(index, b < 10 ? sections[b] : in.U32());
        break;
    }
    default:
        TarnGetVersion();
        break;
    }
}

void HostSession::SymbolCall(FuzzInput& in) {
    const uint32_t var = in.Var(m_numSymbols, m_interesting);
    switch (in.Pick(8)) {
    case 0: {
        // The text lives in m_text, so its pointer stays valid after the call until the next text
        // replaces it; one lookup in eight passes null instead.
        m_text = in.Text();
        TarnGetSymbolIndex(in.Pick(8) == 0 ? nullptr : m_text.c_str());
        break;
    }
    case 1: {
        TarnSymbolInfo info{};
        if (TarnGetSymbolInfo(var, in.Pick(8) == 0 ? nullptr : &info)) {
            Touch(info.name);
            // The name and the six dimension words are read only after a successful call.
            Touch(info.dimensions, 6 * sizeof(uint32_t));
        }
        break;
    }
    case 2:
        Touch(TarnGetSymbolName(var));
        TarnGetSymbolDatatype(var);
        TarnGetSymbolType(var);
        Touch(TarnGetSymbolUnit(var));
        Touch(TarnGetSymbolDescription(var));
        Touch(TarnGetGroupName(TarnGetSymbolGroup(var)));
        break;
    case 3: {
        uint32_t dimensions[6];
        TarnGetSymbolDimensions(var, in.U32(), in.Pick(8) == 0 ? nullptr : dimensions);
        break;
    }
    case 4: {
        double value = 0.0;
        TarnGetSymbolInitialValue(in.Index(m_lastCreated), var,
                                  in.Flag() ? nullptr : static_cast<void*>(&value));
        break;
    }
    case 5:
        TarnGetNumberSymbols();
        TarnGetNumberDerivativeSections();
        TarnGetNumberDiscreteSections();
        break;
    case 6:
        Touch(TarnGetDerivativeSectionName(in.U32()));
        Touch(TarnGetDiscreteSectionName(in.U32()));
        break;
    default:
        m_text = in.Text();
        TarnGetDerivativeSectionIndex(in.Flag() ? nullptr : m_text.c_str());
        TarnGetDiscreteSectionIndex(in.Flag() ? nullptr : m_text.c_str());
        break;
    }
}

void HostSession::ToleranceCall(FuzzInput& in) {
    const uint32_t index = in.Index(m_lastCreated);
    const uint32_t var = in.Var(m_numSymbols, m_interesting);
    const uint32_t choice = in.Pick(4);
    // A set of either tolerance makes the next input initialize the library again.
    m_tolerancesChanged |= choice < 2;
    switch (choice) {
    case 0:
        // Set values are bounded first. An absolute error below 1e-10 becomes 1e-10, and a
        // relative error whose magnitude is below 1e-12 becomes 1e-12, so 0 or NaN become 1e-12
        // while -0.5 passes unchanged.
        TarnSetRelativeError(index, var, RunLimits::BoundedRelativeError(in.Double()));
        break;
    case 1:
        TarnSetAbsoluteError(index, var, RunLimits::BoundedAbsoluteError(in.Double()));
        break;
    case 2:
        TarnGetRelativeError(index, var);
        break;
    default:
        TarnGetAbsoluteError(index, var);
        break;
    }
}

// The count never exceeds the host's own array: a larger one would be the
// host's fault, not the library's.
void HostSession::SyncPointCall(FuzzInput& in) {
    const uint32_t index = in.Index(m_lastCreated);
    // add is 0 one time in four, otherwise a byte minus one, from -1 to 254. The count runs from
    // -1 to 64, and one time in sixteen it is the cast of 0x80000000, the smallest int32; only a
    // positive count fills m_times.
    const int32_t add = in.Pick(4) == 0 ? 0 : static_cast<int32_t>(in.Byte()) - 1;
    int32_t count = static_cast<int32_t>(in.Pick(kMaxTimes + 2)) - 1;
    if (in.Pick(16) == 0)
        count = static_cast<int32_t>(0x80000000u);
    for (int32_t i = 0; i < count; ++i)
        m_times[i] = in.Double();
    double* times = m_times.data();
    double* nullTimes = nullptr;
    // The times arrive as a pointer to a pointer: absent, pointing to null, or pointing to the
    // host array.
    switch (in.Pick(4)) {
    case 0:
        TarnSetDataBlock(index, add, in.U32(), in.U32(), count, nullptr);
        break;
    case 1:
        TarnSetDataBlock(index, add, 0, 0, count, &nullTimes);
        break;
    default:
        TarnSetDataBlock(index, add, 0, 0, count, &times);
        break;
    }
}

void HostSession::GenericGetCall(FuzzInput& in) {
    const uint32_t index = in.Index(m_lastCreated);
    const uint32_t var = in.Var(m_numSymbols, m_interesting);
    uint32_t datatype = TarnDatatypeInvalid;
    TarnSymbolValue value{};
    uint32_t extents[6] = {};
    // Each output is left out one time in eight.
    uint32_t* datatypeOut = in.Pick(8) == 0 ? nullptr : &datatype;
    TarnSymbolValue* valueOut = in.Pick(8) == 0 ? nullptr : &value;
    if (in.Flag()) {
        uint32_t* dimensions = in.Pick(8) == 0 ? nullptr : extents;
        // The value is read only when the call succeeded and all three outputs were given, since
        // TouchValue needs the datatype, the value and the dimensions together.
        if (TarnGetSymbolValue(index, var, datatypeOut, valueOut, dimensions) && valueOut &&
            datatypeOut && dimensions)
            TouchValue(var, datatype, value, dimensions);
    } else {
        const uint32_t* subscripts = ExtentsOrNull(in, extents);
        TarnGetSymbolValueIndexed(index, var, datatypeOut, valueOut, subscripts);
        // datatype starts as TarnDatatypeInvalid, so a call that leaves it unchanged never leads
        // to a string read.
        if (datatypeOut && valueOut && datatype == TarnDatatypeString)
            Touch(value.stringValue);
    }
}

// What a host does with a value it got: a scalar is used as it is, a string
// is read up to its terminator, an array's storage is read whole, as far as
// the reported datatype and dimensions say it reaches.
void HostSession::TouchValue(uint32_t var, uint32_t datatype, const TarnSymbolValue& value,
                             const uint32_t* dimensions) {
    // A first dimension of 0 marks a scalar: a scalar string is read to its terminator, and other
    // scalars need no read.
    const bool scalar = dimensions[0] == 0;
    if (datatype == TarnDatatypeString && scalar) {
        Touch(value.stringValue);
        return;
    }
    // Arrays whose datatype code is above the string code are not read.
    if (scalar || datatype > TarnDatatypeString)
        return;
    TarnSymbolInfo info{};
    TarnGetSymbolInfo(var, &info);
    // The byte count is the element count times the element size, which uses the symbol's element
    // length from TarnGetSymbolInfo.
    Touch(value.address, ElementCount(dimensions) * ElementSize(datatype, info.elementLength));
}

void HostSession::GenericSetCall(FuzzInput& in) {
    const uint32_t index = in.Index(m_lastCreated);
    const uint32_t var = in.Var(m_numSymbols, m_interesting);
    const uint32_t datatype = in.Datatype();
    uint32_t extents[6] = {};
    if (in.Flag()) {
        const uint32_t* dimensions = ExtentsOrNull(in, extents);
        // Only a dimension list with a nonzero first entry makes this a whole-array write, which
        // takes an address as its value.
        const bool wholeArray = dimensions != nullptr && dimensions[0] != 0;
        const TarnSymbolValue value = ValueFor(in, datatype, wholeArray);
        Guarded(var, [&] { TarnSetSymbolValue(index, var, datatype, value, dimensions); });
    } else {
        const uint32_t* subscripts = ExtentsOrNull(in, extents);
        const TarnSymbolValue value = ValueFor(in, datatype, false);
        // The indexed form takes the value by pointer, and that pointer is null one time in eight.
        const TarnSymbolValue* valueOrNull = in.Pick(8) == 0 ? nullptr : &value;
        Guarded(var,
                [&] { TarnSetSymbolValueIndexed(index, var, datatype, valueOrNull, subscripts); });
    }
}

// A whole array or a text travels as an address, which a host sets to its
// own storage or to null: a whole-array write copies as many bytes as the
// array holds from it, so its source is the host's large buffer; a text may
// come from either buffer. Other values are any bytes.
TarnSymbolValue HostSession::ValueFor(FuzzInput& in, uint32_t datatype, bool wholeArray) {
    TarnSymbolValue value{};
    const bool address = wholeArray || datatype == TarnDatatypeString;
    // For an address-typed value, the raw-bytes and double choices leave it all zero, so an
    // address is never random bytes. Choice 3 overwrites the first 64 bytes of m_source and points
    // there; the default points a whole array at m_source and a text at m_text.
    switch (in.Pick(5)) {
    case 0:
        if (!address)
            value.raw = in.U64();
        break;
    case 1:
        if (!address)
            value.doubleValue = in.Double();
        break;
    case 2:
        value.address = nullptr;
        break;
    case 3:
        for (size_t i = 0; i < 64; ++i)
            m_source[i] = in.Byte();
        value.address = m_source.data();
        break;
    default:
        m_text = in.Text();
        value.stringValue =
            wholeArray ? reinterpret_cast<const char*>(m_source.data()) : m_text.c_str();
        break;
    }
    return value;
}

const char* HostSession::TextOrNull(FuzzInput& in) {
    // One time in eight no text is decoded and null is returned; otherwise the text lives in
    // m_text until the next one replaces it.
    if (in.Pick(8) == 0)
        return nullptr;
    m_text = in.Text();
    return m_text.c_str();
}

uint32_t* HostSession::ExtentsOrNull(FuzzInput& in, uint32_t* storage) {
    // storage must hold six entries; one time in eight null is returned and no extents are read.
    if (in.Pick(8) == 0)
        return nullptr;
    in.Extents(storage);
    return storage;
}

void HostSession::TypedCall(FuzzInput& in) {
    const uint32_t index = in.Index(m_lastCreated);
    const uint32_t var = in.Var(m_numSymbols, m_interesting);
    // The index, the variable and the text are decoded before Guarded, so the typed call reads its
    // remaining arguments from the input inside the guard.
    const char* text = TextOrNull(in);
    Guarded(var, [&] { TypedCalls::Call(in, index, var, text); });
}

void HostSession::CallbackCall(FuzzInput& in) {
    const auto kind =
        static_cast<CallbackKind>(in.Pick(static_cast<uint32_t>(CallbackKind::Count)));
    const uint32_t index = in.Index(m_lastCreated);
    const uint32_t userData = in.Pick(CallbackActions::kUserDataValues);
    // The section of a discrete-event registration, the variable of a watch.
    const uint32_t extra = kind == CallbackKind::SymbolWatch ? in.Var(m_numSymbols, m_interesting)
                                                             : 1000 + in.Pick(8) - 2;
    // The discrete-event section is 1000 + Pick(8) - 2, from 998 to 1005. One call in four
    // unregisters and returns before any action is decided; otherwise Decide reads its choices
    // before Register, whose last argument is true fifteen times in sixteen.
    if (in.Pick(4) == 0) {
        CallbackActions::Unregister(kind, index, userData, extra);
        return;
    }
    m_actions.Decide(kind, userData, in, m_lastCreated, m_numSymbols, m_interesting);
    CallbackActions::Register(kind, index, userData, extra, in.Pick(16) != 0);
}

void HostSession::BlockingRunCall(FuzzInput& in) {
    const uint32_t index = in.Index(m_lastCreated);
    // One time in three the algorithm variable is set first, to the code in kAlgorithms at the
    // byte modulo 20; m_algorithmVar is 0 when the model lacks that variable.
    if (in.Pick(3) == 0) {
        const uint8_t b = in.Byte();
        const uint32_t count = sizeof kAlgorithms / sizeof kAlgorithms[0];
        TarnSetLong(index, m_algorithmVar, kAlgorithms[b % count]);
    }
    switch (in.Pick(6)) {
    case 0:
        TarnStartBlocking(index);
        break;
    case 1:
        TarnContinueBlocking(index);
        break;
    case 2:
        TarnPreStep(index);
        break;
    case 3:
        TarnStep(index);
        break;
    case 4:
        TarnRunToTime(index, in.Double());
        break;
    default:
        TarnStepIncr(index, in.Double());
        break;
    }
}

// A start or a debug start ends the background run before it; a refused
// continuation does not, so only a sequence's first start may be one.
void HostSession::BackgroundRunCall(FuzzInput& in, int depth) {
    const uint32_t index = in.Index(m_lastCreated);
    // Before a nested start, m_runs forgets the earlier run; BeginStart and EndStart bracket the
    // start call itself.
    const uint32_t kind = in.Pick(depth == 0 ? 3 : 2);
    if (depth > 0)
        m_runs.Forget();
    m_runs.BeginStart();
    switch (kind) {
    case 0:
        TarnStart(index);
        break;
    case 1:
        TarnDebugStart(index);
        break;
    default:
        TarnContinue(index);
        break;
    }
    m_runs.EndStart();
    FollowBackgroundRun(in, depth);
}

// What the host does while its run proceeds. Whatever it does, the run has
// ended or been ended through the library before the next call (Play).
void HostSession::FollowBackgroundRun(FuzzInput& in, int depth) {
    switch (in.Pick(8)) {
    case 0:
        m_runs.WaitForEnd();
        break;
    case 1:
        TarnStop(in.Index(m_lastCreated));
        m_runs.WaitForEnd();
        break;
    case 2:
        Destroy(in.Index(m_lastCreated));
        break;
    case 3:
        Finalize();
        break;
    case 4:
        Initialize();
        break;
    case 5:
        // Nesting stops at depth 2, so one chain starts at most three background runs.
        if (depth < 2)
            BackgroundRunCall(in, depth + 1);
        break;
    case 6:
        BlockingRunCall(in);
        break;
    default:
        DebugCall(in);
        break;
    }
}

void HostSession::DebugCall(FuzzInput& in) {
    const uint32_t index = in.Index(m_lastCreated);
    switch (in.Pick(9)) {
    case 0:
        TarnDebugBreak(index);
        break;
    case 1:
        TarnDebugStep(index);
        break;
    case 2:
        TarnDebugContinue(index);
        break;
    case 3:
        TarnDebugStop(index);
        break;
    case 4:
        TarnDebugSuspend(index);
        if (in.Flag())
            TarnDebugResume(index);
        break;
    case 5:
        TarnDebugResume(index);
        break;
    case 6: {
        const uint32_t line = in.U32();
        // The file text is a local string kept apart from m_text, because TextOrNull writes m_text
        // for the block and would otherwise replace the file text; half the time the file is
        // passed as null.
        std::string file = in.Text();
        const char* block = TextOrNull(in);
        TarnDebugAddBreakpoint(index, line, in.Flag() ? nullptr : file.c_str(), block);
        break;
    }
    case 7: {
        const uint32_t line = in.U32();
        std::string file = in.Text();
        const char* block = TextOrNull(in);
        TarnDebugRemoveBreakpoint(index, line, in.Flag() ? nullptr : file.c_str(), block);
        break;
    }
    default:
        TarnDebugClearAllBreakpoints(index);
        break;
    }
}
