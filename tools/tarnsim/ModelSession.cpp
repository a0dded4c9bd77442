/*
 * Drives one instance of a model through the host library: it creates the instance, resolves
 * variable names and subscripts, parses and stores command-line values by datatype, schedules
 * doses, checks settings and runs the model. The library's callbacks are static and reach the
 * session through a global pointer set in the constructor, so only one session may exist at a
 * time. Values the user assigns are kept in m_settings until the first output point of a run, when
 * each is compared with what the model then holds. Status messages are collected per output
 * interval so that the end of a run and a refused dose can report them.
 */
#include "ModelSession.h"

#include "AlgorithmNames.h"
#include "NumberText.h"

#include "tarnsim/TarnSimAPI.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Callbacks carry a 32-bit user value, not a pointer; one session per process.
ModelSession* g_session = nullptr;

// Symbol types of the variables the settings checks look for.
constexpr uint32_t kInitialTimeType = 1;
constexpr uint32_t kStateType = 2;
constexpr uint32_t kCintType = 6;
constexpr uint32_t kAlgorithmType = 7;
constexpr uint32_t kStepsType = 8;

// errno must be cleared first because strtol only sets it on overflow; *end == 0 rejects trailing
// text such as "12x", and the range check turns values such as 40000 for a short into failures.
bool ParseInteger(const std::string& text, long lo, long hi, long& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == 0 && out >= lo && out <= hi;
}

std::string FormatNumber(double x) {
    return NumberText(x, "%.10g");
}

std::string Quoted(const std::string& text) {
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string ExactNumber(double x) {
    return NumberText(x, "%.17g");
}

// The value a compiled model gives the variables it computes until it has.
bool IsNotComputed(double x, uint32_t datatype) {
    switch (datatype) {
    case TarnDatatypeLong:
        return x == 55555555.0;
    case TarnDatatypeFloat:
        // The float marker is compared after widening the float constant, because a float variable
        // read back as a double carries that same rounding.
        return x == static_cast<double>(5.5555e33f);
    case TarnDatatypeDouble:
        return x == 5.5555e33;
    default:
        return false;
    }
}

// "name" for a scalar; "name(i,j)" for each element of an array, the first
// subscript varying fastest.
std::vector<std::string> ElementLabels(const std::string& name, const uint32_t dims[6]) {
    size_t rank = 0;
    uint64_t count = 1;
    while (rank < 6 && dims[rank] != 0)
        count *= dims[rank++];
    if (rank == 0)
        return {name};
    std::vector<std::string> labels;
    // Each subscript is the offset modulo its dimension plus 1, with the quotient carried to the
    // next; for dims {2,3}, offsets 0, 1 and 2 give x(1,1), x(2,1) and x(1,2).
    for (uint64_t offset = 0; offset < count; ++offset) {
        std::string label = name;
        uint64_t rest = offset;
        for (size_t k = 0; k < rank; ++k) {
            label += k == 0 ? '(' : ',';
            label += std::to_string(rest % dims[k] + 1);
            rest /= dims[k];
        }
        labels.push_back(label + ')');
    }
    return labels;
}

} // namespace

ModelSession::ModelSession(const HostLibrary& api) : m_api(api) {
    // Set before the callbacks are registered, so they can reach this session as soon as the
    // library calls them.
    g_session = this;
    m_api.TarnInitialize();
    m_index = m_api.TarnCreate();
    m_api.TarnAddStatusCallback(m_index, 0, &OnStatus);
    m_api.TarnAddTickCallbackFunction(m_index, 0, &OnTick);
    m_api.TarnAddExecutionStateChangeCallbackFunction(m_index, 0, &OnState);
    // The time variable is the first symbol of type 0; m_timeVar stays 0 when the model has none.
    for (uint32_t var = 1; var <= m_api.TarnGetNumberSymbols(); ++var) {
        if (m_api.TarnGetSymbolType(var) == 0) {
            m_timeVar = var;
            break;
        }
    }
}

ModelSession::~ModelSession() {
    m_api.TarnFinalize();
    // Cleared only after TarnFinalize; every callback checks it for null, so calls that come after
    // this do nothing.
    g_session = nullptr;
}

std::optional<ModelSession::VarRef> ModelSession::Resolve(const std::string& name,
                                                          const std::vector<uint32_t>& subscripts,
                                                          std::string& error) const {
    const uint32_t var = m_api.TarnGetSymbolIndex(name.c_str());
    if (var == 0) {
        error = "the model has no variable '" + name + "'";
        return std::nullopt;
    }
    uint32_t dims[6] = {};
    m_api.TarnGetSymbolDimensions(var, 0, dims);
    size_t rank = 0;
    while (rank < 6 && dims[rank] != 0)
        ++rank;
    // The label uses the library's own spelling of the name with the subscripts appended, e.g.
    // "x(2,1)"; m_settings matches records by it, and messages show it.
    VarRef ref{var, subscripts, m_api.TarnGetSymbolName(var)};
    if (subscripts.empty() && rank > 0) {
        error = "'" + name + "' is an array; give subscripts, e.g. " + name + "(1)";
        return std::nullopt;
    }
    if (!subscripts.empty()) {
        if (rank == 0) {
            error = "'" + name + "' is a scalar and takes no subscripts";
            return std::nullopt;
        }
        if (subscripts.size() != rank) {
            error = "'" + name + "' has " + std::to_string(rank) + " dimension(s), not " +
                    std::to_string(subscripts.size());
            return std::nullopt;
        }
        ref.label += "(";
        for (size_t k = 0; k < rank; ++k) {
            // Subscripts count from 1, so the upper bound is the dimension itself.
            if (subscripts[k] > dims[k]) {
                error = "subscript " + std::to_string(subscripts[k]) + " of '" + name +
                        "' is outside 1.." + std::to_string(dims[k]) + " (subscripts count from 1)";
                return std::nullopt;
            }
            if (k > 0)
                ref.label += ',';
            ref.label += std::to_string(subscripts[k]);
        }
        ref.label += ")";
    }
    return ref;
}

std::optional<ModelSession::VarRef> ModelSession::Resolve(const std::string& text,
                                                          std::string& error) const {
    std::string name;
    std::vector<uint32_t> subscripts;
    // A parse failure leaves ParseTarget's error and skips the lookup.
    if (!CommandLine::ParseTarget(text, name, subscripts, error))
        return std::nullopt;
    return Resolve(name, subscripts, error);
}

bool ModelSession::Assign(const CommandLine::Assignment& a, bool allowNonFinite,
                          std::string& error) {
    std::optional<VarRef> ref = Resolve(a.name, a.subscripts, error);
    if (!ref)
        return false;
    // The indexed setters take six subscripts; unused ones stay 0, and a scalar passes all zeros.
    uint32_t subscripts[6] = {};
    for (size_t k = 0; k < ref->subscripts.size(); ++k)
        subscripts[k] = ref->subscripts[k];
    const uint32_t datatype = m_api.TarnGetSymbolDatatype(ref->var);
    const std::string what = "'" + a.value + "' for " + ref->label;
    long integer = 0;
    double real = 0;
    bool logical = false;
    switch (datatype) {
    case TarnDatatypeShort:
        // Integers are range-checked before narrowing, so the casts below cannot wrap.
        if (!ParseInteger(a.value, INT16_MIN, INT16_MAX, integer)) {
            error = "expected a short integer, got " + what;
            return false;
        }
        m_api.TarnSetShortIndexed(m_index, ref->var, static_cast<int32_t>(integer), subscripts);
        break;
    case TarnDatatypeLong:
        if (!ParseInteger(a.value, INT32_MIN, INT32_MAX, integer)) {
            error = "expected an integer, got " + what;
            return false;
        }
        m_api.TarnSetLongIndexed(m_index, ref->var, static_cast<int32_t>(integer), subscripts);
        break;
    case TarnDatatypeFloat:
    case TarnDatatypeDouble:
        if (!CommandLine::ParseNumber(a.value, real)) {
            error = "expected a number, got " + what;
            return false;
        }
        // NaN and infinities get past ParseNumber but are refused unless allowNonFinite is set;
        // SetEndTime sets it.
        if (!std::isfinite(real) && !allowNonFinite) {
            error = ref->label + " = " + a.value +
                    ": real variables take finite numbers (--allow-nonfinite permits nan and inf)";
            return false;
        }
        if (datatype == TarnDatatypeFloat)
            m_api.TarnSetFloatIndexed(m_index, ref->var, static_cast<float>(real), subscripts);
        else
            m_api.TarnSetDoubleIndexed(m_index, ref->var, real, subscripts);
        break;
    case TarnDatatypeBool:
        if (!CommandLine::ParseBool(a.value, logical)) {
            error = "expected true, false, 1 or 0, got " + what;
            return false;
        }
        m_api.TarnSetBoolIndexed(m_index, ref->var, logical ? 1 : 0, subscripts);
        break;
    case TarnDatatypeString:
        m_api.TarnSetStringIndexed(m_index, ref->var, a.value.c_str(), subscripts);
        break;
    default:
        error = ref->label + " cannot be set from the command line";
        return false;
    }
    // A second assignment to the same element replaces the first record, so only the latest value
    // is checked for replacement.
    std::erase_if(m_settings, [&](const Setting& s) { return s.ref.label == ref->label; });
    // The value is read back after storing, so exact holds what the library kept (a float keeps
    // only float precision); a later mismatch means the model changed it, not rounding.
    m_settings.push_back({*ref, ExactValue(*ref), DisplayValue(*ref)});
    return true;
}

bool ModelSession::SetAlgorithm(const std::string& algorithm, std::string& error) {
    const std::optional<int32_t> code = AlgorithmNames::Code(algorithm);
    if (!code) {
        error = "unknown algorithm '" + algorithm + "'; choose one of " + AlgorithmNames::List();
        return false;
    }
    // The algorithm is stored as an ordinary assignment of its numeric code to ialg, so a
    // replacement by the model is reported like any other.
    return Assign({"ialg", {}, std::to_string(*code)}, false, error);
}

bool ModelSession::SetEndTime(double endTime, std::string& error) {
    if (m_api.TarnGetSymbolIndex("tstop") == 0) {
        error = "the model has no end time 'tstop'";
        return false;
    }
    // 17 digits carry the double through text without loss; non-finite end times are allowed here
    // and refused later by CheckSettings.
    return Assign({"tstop", {}, ExactNumber(endTime)}, true, error);
}

bool ModelSession::SetTolerance(bool relative, const CommandLine::Tolerance& tolerance,
                                std::string& error) {
    // Both setters share one signature, so the choice is made once and applied to one state or to
    // all.
    auto set = relative ? m_api.TarnSetRelativeError : m_api.TarnSetAbsoluteError;
    // With no state named, the tolerance goes to every symbol of the state type.
    if (tolerance.state.empty()) {
        for (uint32_t var = 1; var <= m_api.TarnGetNumberSymbols(); ++var) {
            if (m_api.TarnGetSymbolType(var) == kStateType)
                set(m_index, var, tolerance.value);
        }
        return true;
    }
    const uint32_t var = m_api.TarnGetSymbolIndex(tolerance.state.c_str());
    if (var == 0 || m_api.TarnGetSymbolType(var) != kStateType) {
        error = "'" + tolerance.state + "' is not a state of the model; " +
                (relative ? "--rtol" : "--atol") + " applies to states";
        return false;
    }
    set(m_index, var, tolerance.value);
    return true;
}

bool ModelSession::AddDose(const DoseRecord& dose, std::string& error) {
    const std::optional<VarRef> ref = Resolve(dose.cmt, error);
    if (!ref) {
        error = dose.origin + ": " + error;
        return false;
    }
    if (ref->subscripts.size() > 1) {
        error = dose.origin + ": doses go into a scalar state or an element NAME(i)";
        return false;
    }
    // The library takes a zero-based element, so NAME(1) becomes element 0; a scalar state also
    // uses element 0.
    const uint32_t element = ref->subscripts.empty() ? 0 : ref->subscripts[0] - 1;
    const TarnDose record{ref->var, element, dose.time, dose.amt, dose.rate, dose.ii, dose.addl};
    // The refusal's message becomes the error, not a line of its own.
    const bool muted = m_muted;
    // Muting keeps the refusal off standard error while OnStatus still collects it; the previous
    // mute state is restored afterwards.
    m_muted = true;
    // Clearing first leaves only the messages produced by this TarnDoseAdd call.
    m_messagesSinceOutput.clear();
    const bool added = m_api.TarnDoseAdd(m_index, &record);
    m_muted = muted;
    if (added)
        return true;
    std::string reason = m_messagesSinceOutput;
    m_messagesSinceOutput.clear();
    const std::string prefix = "Error: dose refused: ";
    // The library's prefix and any trailing newlines and periods are dropped, so the reason reads
    // as a clause after the origin and colon.
    if (reason.rfind(prefix, 0) == 0)
        reason.erase(0, prefix.size());
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.'))
        reason.pop_back();
    error = dose.origin + ": " + reason;
    return false;
}

void ModelSession::SetStatistics(bool on) {
    // Models without wesitg are left unchanged.
    if (const uint32_t var = m_api.TarnGetSymbolIndex("wesitg"))
        m_api.TarnSetBool(m_index, var, on ? 1 : 0);
}

bool ModelSession::CheckSettings(std::string& error) const {
    // The settings checked are scalars, so no subscripts are passed.
    auto scalar = [&](uint32_t var) { return ReadNumber({var, {}, m_api.TarnGetSymbolName(var)}); };
    if (const uint32_t var = FindKind(kCintType)) {
        const double cint = scalar(var);
        // Written as !(cint > 0) so that NaN, for which every comparison is false, is refused too.
        if (!(cint > 0) || !std::isfinite(cint)) {
            error = std::string(m_api.TarnGetSymbolName(var)) + " = " + FormatNumber(cint) +
                    ": the communication interval must be positive and finite";
            return false;
        }
    }
    if (const std::optional<double> end = EndTime()) {
        if (!std::isfinite(*end)) {
            error = "tstop = " + FormatNumber(*end) + ": the end time must be a finite number";
            return false;
        }
        const uint32_t startVar = FindKind(kInitialTimeType);
        // With no initial-time variable, start is minus infinity and any finite end passes.
        const double start = startVar != 0 ? scalar(startVar) : -INFINITY;
        // An end equal to the start is refused as well.
        if (!(*end > start)) {
            error = "tstop = " + FormatNumber(*end) +
                    ": the end time must be after the start time " +
                    m_api.TarnGetSymbolName(startVar) + " = " + FormatNumber(start);
            return false;
        }
    }
    const uint32_t algorithmVar = FindKind(kAlgorithmType);
    const uint32_t stepsVar = FindKind(kStepsType);
    if (algorithmVar != 0 && stepsVar != 0) {
        // ReadNumber gives a double, which is rounded to the nearest integer code.
        const long algorithm = std::lround(scalar(algorithmVar));
        const double steps = scalar(stepsVar);
        if (AlgorithmNames::IsFixedStep(algorithm) && steps < 1) {
            error = std::string(m_api.TarnGetSymbolName(stepsVar)) + " = " + FormatNumber(steps) +
                    ": the fixed-step method " + AlgorithmNames::Name(algorithm) +
                    " needs at least 1 step per communication interval";
            return false;
        }
    }
    return true;
}

bool ModelSession::WasAssigned(const std::string& name) const {
    // Names compare without case. m_settings is cleared at a run's first output point, so from
    // then on this returns false for every name.
    return std::any_of(m_settings.begin(), m_settings.end(), [&](const Setting& s) {
        return strcasecmp(m_api.TarnGetSymbolName(s.ref.var), name.c_str()) == 0;
    });
}

// Scans all symbols on each call and returns the first of that type, or 0 when there is none.
uint32_t ModelSession::FindKind(uint32_t symbolType) const {
    for (uint32_t var = 1; var <= m_api.TarnGetNumberSymbols(); ++var) {
        if (m_api.TarnGetSymbolType(var) == symbolType)
            return var;
    }
    return 0;
}

std::vector<std::string> ModelSession::DefaultOutputs() const {
    const std::vector<std::string> methanol = {"cvb", "cl", "amet", "massbal"};
    // The fixed list is used only when all four names exist; otherwise every state is listed,
    // arrays element by element through ElementLabels.
    if (std::all_of(methanol.begin(), methanol.end(), [&](const std::string& name) {
            return m_api.TarnGetSymbolIndex(name.c_str());
        }))
        return methanol;
    std::vector<std::string> states;
    for (uint32_t var = 1; var <= m_api.TarnGetNumberSymbols(); ++var) {
        if (m_api.TarnGetSymbolType(var) != kStateType)
            continue;
        uint32_t dims[6] = {};
        m_api.TarnGetSymbolDimensions(var, 0, dims);
        for (std::string& label : ElementLabels(m_api.TarnGetSymbolName(var), dims))
            states.push_back(std::move(label));
    }
    return states;
}

double ModelSession::ReadNumber(const VarRef& ref) const {
    uint32_t subscripts[6] = {};
    for (size_t k = 0; k < ref.subscripts.size(); ++k)
        subscripts[k] = ref.subscripts[k];
    switch (m_api.TarnGetSymbolDatatype(ref.var)) {
    case 0:
        return m_api.TarnGetShortIndexed(m_index, ref.var, subscripts);
    case 1:
        return m_api.TarnGetLongIndexed(m_index, ref.var, subscripts);
    case 3:
        return m_api.TarnGetFloatIndexed(m_index, ref.var, subscripts);
    case 4:
        return m_api.TarnGetDoubleIndexed(m_index, ref.var, subscripts);
    case 5:
        return m_api.TarnGetBoolIndexed(m_index, ref.var, subscripts) ? 1.0 : 0.0;
    // Any other datatype gives NaN.
    default:
        return NAN;
    }
}

std::string ModelSession::ExactValue(const VarRef& ref) const {
    if (m_api.TarnGetSymbolDatatype(ref.var) != TarnDatatypeString)
        return ExactNumber(ReadNumber(ref));
    uint32_t subscripts[6] = {};
    for (size_t k = 0; k < ref.subscripts.size(); ++k)
        subscripts[k] = ref.subscripts[k];
    const char* text = m_api.TarnGetStringIndexed(m_index, ref.var, subscripts);
    // A null string from the library reads as empty.
    return text != nullptr ? text : "";
}

std::string ModelSession::DisplayValue(const VarRef& ref) const {
    if (m_api.TarnGetSymbolDatatype(ref.var) == TarnDatatypeString)
        return Quoted(ExactValue(ref));
    return FormatNumber(ReadNumber(ref));
}

std::string ModelSession::DescribeValue(uint32_t var) const {
    uint32_t dims[6] = {};
    m_api.TarnGetSymbolDimensions(var, 0, dims);
    const uint32_t datatype = m_api.TarnGetSymbolDatatype(var);
    if (datatype == TarnDatatypeString) {
        const char* text = m_api.TarnGetString(m_index, var);
        return text != nullptr ? Quoted(text) : "";
    }
    auto describe = [&](const VarRef& ref) {
        const double x = ReadNumber(ref);
        // The marker value shows as "not computed" instead of as a number.
        return IsNotComputed(x, datatype) ? std::string("not computed") : FormatNumber(x);
    };
    if (dims[0] == 0)
        return describe({var, {}, ""});
    std::string text = "[";
    // A one-dimensional array shows at most its first six elements, then "..." if more remain;
    // arrays of higher rank show only "[...]". For example, ten elements give "[v1, v2, v3, v4,
    // v5, v6, ...]".
    const uint32_t shown = dims[1] == 0 ? std::min<uint32_t>(dims[0], 6) : 0;
    for (uint32_t k = 1; k <= shown; ++k)
        text += (k > 1 ? ", " : "") + describe({var, {k}, ""});
    if (shown < dims[0] || dims[1] != 0)
        text += shown > 0 ? ", ..." : "...";
    return text + "]";
}

double ModelSession::Time() const {
    // Reads the time variable found at construction, as a double.
    return m_api.TarnGetDouble(m_index, m_timeVar);
}

double ModelSession::CommInterval() const {
    return m_api.TarnGetDouble(m_index, FindKind(kCintType));
}

void ModelSession::SetCommInterval(double interval) {
    const uint32_t var = FindKind(kCintType);
    m_api.TarnSetDoubleIndexed(m_index, var, interval, std::array<uint32_t, 6>{}.data());
    // Dropped from m_settings so that an interval the tool chose is never reported as a value the
    // model replaced.
    std::erase_if(m_settings, [&](const Setting& s) { return s.ref.var == var; });
}

double ModelSession::StartTime() const {
    const uint32_t var = FindKind(kInitialTimeType);
    return var != 0 ? ReadNumber({var, {}, ""}) : 0.0;
}

std::optional<double> ModelSession::EndTime() const {
    const uint32_t var = m_api.TarnGetSymbolIndex("tstop");
    if (var == 0)
        return std::nullopt;
    return ReadNumber({var, {}, "tstop"});
}

ModelSession::RunRecord
ModelSession::Run(const std::function<void(double)>& onOutput,
                  const std::function<void(const std::string&)>& onReplaced) {
    // The handlers are installed for this run only and cleared when TarnStartBlocking returns, so
    // ticks outside a run reach none.
    m_onOutput = onOutput;
    m_onReplaced = onReplaced;
    m_execError = false;
    m_firstOutput = true;
    m_messagesSinceOutput.clear();
    m_lastIntervalMessages.clear();
    // Blocks until the run ends; OnTick, OnStatus and OnState run meanwhile and fill the fields
    // read below.
    m_api.TarnStartBlocking(m_index);
    m_onOutput = nullptr;
    m_onReplaced = nullptr;
    RunRecord record;
    record.execError = m_execError;
    // On an error, the messages since the last output point describe it; when there are none, or
    // the run ended normally, the last full interval's messages are used.
    record.finalMessages = m_execError && !m_messagesSinceOutput.empty() ? m_messagesSinceOutput
                                                                         : m_lastIntervalMessages;
    return record;
}

// The first output point comes after the initial section has run: what it
// changed of the user's settings is now visible.
void ModelSession::ReportReplacedSettings() {
    for (const Setting& s : m_settings) {
        // exact was read back at assignment, so a difference here means the initial section
        // changed the value.
        if (ExactValue(s.ref) != s.exact && m_onReplaced)
            m_onReplaced(s.ref.label + " was set to " + s.display +
                         ", but the model replaced it with " + DisplayValue(s.ref) +
                         " when the run started");
    }
    // The records are discarded, so later output points and later runs report nothing for them.
    m_settings.clear();
}

void ModelSession::OnStatus(uint32_t, uint32_t, const char* text) {
    const size_t length = std::strlen(text);
    // Empty texts and a lone space are dropped, as is anything once the session is gone.
    if (length == 0 || (length == 1 && text[0] == ' ') || g_session == nullptr)
        return;
    std::string line = text;
    if (line.back() != '\n')
        line += '\n';
    // Every message is collected, muted or not, for AddDose and the run record.
    g_session->m_messagesSinceOutput += line;
    if (!g_session->m_muted)
        std::fputs(line.c_str(), stderr);
}

void ModelSession::OnTick(uint32_t, uint32_t, TarnTickType type) {
    if (type != TickOutput || g_session == nullptr)
        return;
    ModelSession& s = *g_session;
    if (s.m_firstOutput) {
        s.m_firstOutput = false;
        s.ReportReplacedSettings();
    }
    s.m_lastIntervalMessages = std::move(s.m_messagesSinceOutput);
    // A moved-from string has no guaranteed content, so it is cleared before collecting the next
    // interval.
    s.m_messagesSinceOutput.clear();
    if (s.m_onOutput)
        s.m_onOutput(s.Time());
}

void ModelSession::OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState newState) {
    // Only the change into ExecError is recorded; the flag stays set until the next Run resets it.
    if (newState == ExecError && g_session != nullptr)
        g_session->m_execError = true;
}
