/*
 * Turns tarnsim's arguments into a CommandLine value. The first problem found is reported through
 * `error` with an empty result, or as a message and exit status through UsageError. Parse reads an
 * optional leading --library, then the command, then the arguments that command allows. list and
 * describe take bare words, while run takes options whose values are read from the next argument.
 * Helpers check numbers, booleans, tolerances, assignments and subscripted targets. The usage text
 * is built once, with the algorithm list wrapped into the option column.
 */
#include "CommandLine.h"

#include "AlgorithmNames.h"
#include "ExitStatus.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Splits at commas that are not inside subscripts: "cvb,m(2,3)" is two items.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    int depth = 0;
    for (char ch : text) {
        // Parentheses and brackets share one depth count. A comma splits only at depth 0, so
        // "m(2,3)" stays whole.
        depth += (ch == '(' || ch == '[') ? 1 : (ch == ')' || ch == ']') ? -1 : 0;
        if (ch == ',' && depth == 0) {
            // Empty items are dropped, so "a,,b" and "a," give the items a and b.
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += ch;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

// "1e-6" for every state, or "stom=1e-8" for one.
bool ParseTolerance(const char* option, const std::string& text, CommandLine::Tolerance& out,
                    std::string& error) {
    // "stom=1e-8" sets state "stom" and value 1e-8. Without '=', out.state is left as the caller
    // made it. A leading '=' is refused by the eq == 0 test below.
    const size_t eq = text.find('=');
    if (eq != std::string::npos)
        out.state = text.substr(0, eq);
    const std::string number = eq == std::string::npos ? text : text.substr(eq + 1);
    // !(value > 0) also refuses NaN, which fails every comparison.
    if (eq == 0 || !CommandLine::ParseNumber(number, out.value) || !(out.value > 0) ||
        !std::isfinite(out.value)) {
        error =
            std::string(option) + " expects a positive number or STATE=NUMBER, got '" + text + "'";
        return false;
    }
    return true;
}

bool ParseAssignment(const std::string& text, CommandLine::Assignment& out, std::string& error) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "--set expects NAME=VALUE, got '" + text + "'";
        return false;
    }
    // The value is kept as raw text. Only the name part is checked here, through ParseTarget.
    out.value = text.substr(eq + 1);
    return CommandLine::ParseTarget(text.substr(0, eq), out.name, out.subscripts, error);
}

} // namespace

bool CommandLine::ParseNumber(const std::string& text, double& out) {
    // Decimal only: strtod alone would also read hexadecimal ("0x10"),
    // "infinity", "nan(...)" and leading blanks.
    const char* first = text.c_str();
    const char* last = first + text.size();
    // from_chars does not take a leading '+', so a single one is skipped. "+-5" keeps its plus and
    // fails, and a lone "+" is left as it is and fails as well.
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-')
        ++first;
    // Any x, X or parenthesis anywhere refuses the text, which covers hexadecimal and "nan(...)".
    // The "infinity" test looks past one leading minus.
    if (text.find_first_of("xX(") != std::string::npos ||
        strncasecmp(first + (*first == '-'), "infinity", 8) == 0)
        return false;
    const auto [end, status] = std::from_chars(first, last, out, std::chars_format::general);
    // The whole text must be consumed, so "1e-6 " with a trailing blank fails. An empty text fails
    // the first != last test.
    return first != last && status == std::errc() && end == last;
}

bool CommandLine::ParseBool(const std::string& text, bool& out) {
    // Only 1, 0, true and false are taken, in any letter case. Anything else returns false and
    // leaves out unchanged.
    if (text == "1" || strcasecmp(text.c_str(), "true") == 0)
        out = true;
    else if (text == "0" || strcasecmp(text.c_str(), "false") == 0)
        out = false;
    else
        return false;
    return true;
}

int CommandLine::UsageError(const std::string& error) {
    std::fprintf(stderr, "tarnsim: %s\nTry 'tarnsim --help'.\n", error.c_str());
    return ExitUsage;
}

std::optional<CommandLine> CommandLine::Parse(int argc, char** argv, std::string& error) {
    CommandLine cl;
    int first = 1;
    // --library is recognised only before the command. Later on it would be an unknown option.
    if (first < argc && std::string(argv[first]) == "--library") {
        if (first + 1 >= argc) {
            error = "--library needs a value";
            return std::nullopt;
        }
        cl.library = argv[first + 1];
        first += 2;
    }
    if (first >= argc) {
        error = "no command given";
        return std::nullopt;
    }
    const std::string command = argv[first];
    if (command == "run") {
        cl.command = Command::Run;
    } else if (command == "list") {
        cl.command = Command::List;
    } else if (command == "describe") {
        cl.command = Command::Describe;
    } else if (command == "help" || command == "--help" || command == "-h") {
        // The help words return at once, without setting the command, so cl keeps its default
        // command.
        return cl;
    } else if (command == "--version") {
        cl.command = Command::Version;
        return cl;
    } else {
        error = "unknown command '" + command + "'";
        return std::nullopt;
    }

    for (int i = first + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // value moves i past the option's value, so the loop does not read that value again as an
        // option. When the option is last it sets the error and returns null.
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(option) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        // out is assigned only after the text parses. A missing value leaves the error that value
        // set.
        auto number = [&](const char* option, std::optional<double>& out) {
            const char* text = value(option);
            double x = 0;
            if (text == nullptr)
                return false;
            if (!ParseNumber(text, x)) {
                error = std::string(option) + " expects a number, got '" + text + "'";
                return false;
            }
            out = x;
            return true;
        };
        // --help after the command ends parsing at once. Later arguments are not checked, but a
        // bad argument before it has already failed.
        if (arg == "--help" || arg == "-h") {
            cl.command = Command::Help;
            return cl;
        }
        // --all is tested before the list branch below, so it is not taken as the pattern.
        if (cl.command == Command::List && arg == "--all") {
            cl.all = true;
            continue;
        }
        if (cl.command == Command::Describe) {
            // The first bare word becomes the name. A second word, or any word starting with '-',
            // is refused, so no option other than --help is accepted after describe.
            if (!cl.name.empty() || arg.rfind("-", 0) == 0) {
                error = "describe takes one NAME";
                return std::nullopt;
            }
            cl.name = arg;
            continue;
        }
        if (cl.command == Command::List) {
            if (!cl.pattern.empty() || arg.rfind("-", 0) == 0) {
                error = "list takes at most one PATTERN";
                return std::nullopt;
            }
            cl.pattern = arg;
            continue;
        }
        // Only run reaches here, because list and describe either continue or fail above, and help
        // and --version have returned.
        if (arg == "--set" || arg == "-s") {
            const char* text = value("--set");
            Assignment a;
            if (text == nullptr || !ParseAssignment(text, a, error))
                return std::nullopt;
            cl.assignments.push_back(a);
        } else if (arg == "--alg" || arg == "-a") {
            const char* text = value("--alg");
            if (text == nullptr)
                return std::nullopt;
            cl.algorithm = text;
        } else if (arg == "--end" || arg == "-e") {
            if (!number("--end", cl.endTime))
                return std::nullopt;
        } else if (arg == "--every") {
            if (!number("--every", cl.every))
                return std::nullopt;
            // Refuses zero, negative, NaN and infinite intervals.
            if (!(*cl.every > 0) || !std::isfinite(*cl.every)) {
                error = "--every must be a positive number";
                return std::nullopt;
            }
        } else if (arg == "--output" || arg == "-o") {
            const char* text = value("--output");
            if (text == nullptr)
                return std::nullopt;
            // Repeated --output options add to the same list in order.
            for (const std::string& name : SplitList(text))
                cl.outputs.push_back(name);
        } else if (arg == "--csv") {
            const char* text = value("--csv");
            if (text == nullptr)
                return std::nullopt;
            cl.csvFile = text;
        } else if (arg == "--rtol" || arg == "--atol") {
            // The option's own name goes into any error message. The tolerance is then filed by
            // which option gave it.
            const char* text = value(arg.c_str());
            CommandLine::Tolerance tolerance;
            if (text == nullptr || !ParseTolerance(arg.c_str(), text, tolerance, error))
                return std::nullopt;
            (arg == "--rtol" ? cl.relativeErrors : cl.absoluteErrors).push_back(tolerance);
        } else if (arg == "--units") {
            cl.units = true;
        } else if (arg == "--dose" || arg == "--doses") {
            const char* text = value(arg.c_str());
            // --dose reads one record and --doses a file, and both add to cl.doses.
            if (text == nullptr ||
                !(arg == "--dose" ? DoseRecord::ParseOption(text, cl.doses, error)
                                  : DoseRecord::ReadCsv(text, cl.doses, error)))
                return std::nullopt;
        } else if (arg == "--allow-nonfinite") {
            cl.allowNonFinite = true;
        } else if (arg == "--stats") {
            cl.stats = true;
        } else if (arg == "--quiet" || arg == "-q") {
            cl.quiet = true;
        } else {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    // Checked after the loop, because describe may be followed by nothing at all.
    if (cl.command == Command::Describe && cl.name.empty()) {
        error = "describe needs the NAME of a variable";
        return std::nullopt;
    }
    return cl;
}

bool CommandLine::ParseTarget(const std::string& target, std::string& name,
                              std::vector<uint32_t>& subscripts, std::string& error) {
    // "m(2,3)" gives the name m and the subscripts 2 and 3, and "m[1]" works the same. The first
    // opener found decides which closer is required.
    const size_t open = target.find_first_of("([");
    if (open == std::string::npos) {
        name = target;
        return !name.empty();
    }
    const char close = target[open] == '(' ? ')' : ']';
    // The closer must be the last character and the name must not be empty. A mismatched pair such
    // as "m(1]" is refused.
    if (target.back() != close || open == 0) {
        error = "malformed subscripts in '" + target + "'";
        return false;
    }
    name = target.substr(0, open);
    // Drops the name, the opener and the final closer, so "m(2,3)" leaves "2,3".
    std::string inner = target.substr(open + 1, target.size() - open - 2);
    size_t start = 0;
    // Using <= lets a trailing comma yield one more, empty item, which is then refused. For
    // example, "m(2,)" fails on the empty subscript.
    while (start <= inner.size()) {
        const size_t comma = inner.find(',', start);
        const std::string s = inner.substr(start, comma - start);
        char* end = nullptr;
        const unsigned long k = std::strtoul(s.c_str(), &end, 10);
        // Zero is refused because subscripts count from 1. The upper bound keeps each value within
        // uint32_t, and a leading '-' is refused explicitly, since strtoul would wrap it to a
        // large value.
        if (s.empty() || *end != 0 || k == 0 || k > 0xffffffffUL || s[0] == '-') {
            error = "subscript '" + s + "' in '" + target + "' is not a positive integer";
            return false;
        }
        // Subscripts are appended to the caller's vector, and the limit below counts all of its
        // entries.
        subscripts.push_back(static_cast<uint32_t>(k));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (subscripts.size() > 6) {
        error = "'" + target + "' has more than six subscripts";
        return false;
    }
    return true;
}

namespace {

constexpr size_t kHelpWidth = 76;
constexpr size_t kOptionColumn = 26;

// The text wrapped at kHelpWidth, every line after the first indented to the
// option descriptions' column.
std::string WrapDescription(const std::string& text) {
    std::string wrapped;
    // Starts at the description column, because the first line continues the option text printed
    // before it. The first word is never moved to a new line, however long it is.
    size_t column = kOptionColumn;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const size_t length = end - start;
        // A word that would pass column 76 starts a new, indented line. A 10-letter word at column
        // 70 gives 70 + 1 + 10 = 81, so it wraps.
        if (column > kOptionColumn && column + 1 + length > kHelpWidth) {
            wrapped += '\n' + std::string(kOptionColumn, ' ');
            column = kOptionColumn;
        } else if (column > kOptionColumn) {
            wrapped += ' ';
            ++column;
        }
        wrapped.append(text, start, length);
        column += length;
        // Words are split at single blanks, so two blanks in a row make an empty word, which adds
        // one extra blank.
        start = end + 1;
    }
    // The final newline lets the next raw-string line start at column 0.
    return wrapped + '\n';
}

std::string UsageText() {
    // The text around the algorithm list is two raw strings. "  -a, --alg ALGORITHM     " ends at
    // column 26, which is where WrapDescription assumes the first line continues.
    return R"(usage: tarnsim [--library PATH] run [options]
       tarnsim [--library PATH] list [--all] [PATTERN]
       tarnsim [--library PATH] describe NAME
       tarnsim --help
       tarnsim --version

Runs the model of a model library, or lists and describes its variables. The library is
PATH, else $TARNSIM_LIBRARY, else libtarnsim.so with the methanol
pharmacokinetic model; any library built with tarnsim_add_model will do.

run options:
  -s, --set NAME=VALUE    set a model variable before the run (repeatable);
                          NAME(i[,j...])=VALUE or NAME[i]=VALUE sets an array
                          element (subscripts count from 1). Values are parsed
                          by the variable's datatype: integers for long and
                          short, numbers for float and double, true/false/1/0
                          for logicals, text for strings.
      --allow-nonfinite   accept nan and inf for real variables
  -a, --alg ALGORITHM     )" +
           WrapDescription("integration algorithm, by code or name: " + AlgorithmNames::List() +
                           ". Default: the model's own (gear for the methanol model).") +
           R"(      --rtol [STATE=]TOL  relative error tolerance of every state, or of one
      --atol [STATE=]TOL  absolute error tolerance (both repeatable; default:
                          the model's own, 1e-4 for the methanol model)
  -e, --end TIME          end time of the run (sets tstop; default: the
                          model's own, 24 hours for the methanol model)
      --every INTERVAL    time between printed rows (default 1 hour); the
                          first and the last point of the run are printed
                          too. Where cint does not divide it, or the end
                          time, the run takes the longest communication
                          interval below cint that does.
  -o, --output A,B,...    variables to print (default for the methanol model
                          cvb,cl,amet,massbal, for another model its states);
                          repeatable, array elements as NAME(i)
      --csv FILE          also write the rows as CSV, with a header of names
      --units             give the CSV header the units the model declares,
                          as NAME [UNIT] (e.g. cvb [mg/L])
      --dose RECORD       give a dose (repeatable): RECORD is
                          cmt=STATE,amt=AMOUNT[,time=T][,rate=R][,ii=I][,addl=N];
                          a bolus of AMOUNT into STATE at T (default 0), or
                          with rate R > 0 an infusion of R per time unit
                          until AMOUNT is given; N more doses follow, I apart
      --doses FILE        give the doses of a CSV file whose header names the
                          columns time, amt, cmt and optionally rate, ii,
                          addl (an empty optional cell is 0)
      --stats             print the integrator's statistics after the run
  -q, --quiet             print no table and no messages, only errors

list prints every variable whose name matches PATTERN (a shell wildcard such
as 'q*', letter case ignored; default: all) with its datatype, symbol type,
dimensions, current value ("not computed" for values the model computes
during a run), unit and description. Variables the model marks internal
(such as the names its compiler generates) are left out unless --all is
given. A unit of 1 marks a pure number, "not stated" a quantity whose unit
the model does not settle.

describe prints everything known about one variable: its description, unit,
group (parameter, input, dose, state, output or internal), datatype, kind,
dimensions and current value.

Rows are printed, and written to the CSV file, as the run produces them.
Status messages of the model and the runtime go to standard error, and so
does a warning for each variable that was set but replaced by the model's
initial section. Ctrl-C stops the run; the rows so far are kept.

Exit status: 0 the run completed; 1 the run failed (the reason is printed;
the rows up to the failure are kept); 2 usage error or a setting refused
before the run (unknown variable, value that does not parse, non-finite
number, end time not after the start, cint not positive, nstp below 1 for a
fixed-step method, output file that cannot be created, a dose the library
refuses or a dose file that cannot be read); 130 interrupted.
)";
}

} // namespace

const char* CommandLine::Usage() {
    // Built on the first call and kept in a function-level static, so the returned pointer stays
    // valid for the rest of the program.
    static const std::string text = UsageText();
    return text.c_str();
}
