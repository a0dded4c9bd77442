"""``python -m tarnsim``: the command line of ``tarnsim run`` and ``tarnsim list`` in Python.

Options, output table, CSV and exit statuses are those of the C command-line
host, so the two can stand in for each other.
"""

from __future__ import annotations

import argparse
import fnmatch
import logging
import math
import re
import sys
import warnings
from typing import IO, Dict, List, Optional, Sequence, TextIO, Tuple

from . import _dose_text, _values
from ._doses import Dose, dose_record
from ._format import c_format, number, value as format_value
from ._grid import time_decimals
from .errors import (
    LibraryNotFoundError,
    OverwrittenSettingWarning,
    RunError,
    RunInterrupted,
    TarnsimError,
)
from ._plan import ALGORITHMS, RunPlan, algorithm_code
from .model import Model
from .symbols import Datatype, Symbol, SymbolKind

PROG = "python -m tarnsim"
EXIT_COMPLETED = 0
EXIT_RUN_FAILED = 1
EXIT_USAGE = 2  # also a setting refused before the run
EXIT_INTERRUPTED = 130

DEFAULT_EVERY = 1.0

_DATATYPE_NAMES = ("short", "long", "raw8", "float", "double", "bool", "string")
_KIND_NAMES = (
    "independent",
    "initial time",
    "state",
    "derivative",
    "initial cond",
    "variable",
    "cint",
    "ialg",
    "nstp",
    "maxt",
    "mint",
    "zzierr",
    "system",
    "option",
)
# Numbers and booleans are read as the C host reads them, so that one
# command line means the same at both: decimal numbers only (no hexadecimal,
# digit separators, blanks or "infinity"), integers after optional leading
# blanks, and true/false/1/0 for booleans.
_DECIMAL = re.compile(r"-?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|-?(?:inf|nan)", re.I)
_INTEGER = re.compile(r"[ \t\n\v\f\r]*[+-]?[0-9]+")
_INTEGER_RANGE = {Datatype.SHORT: (-(2**15), 2**15 - 1), Datatype.LONG: (-(2**31), 2**31 - 1)}
_BOOLEANS = {"true": True, "1": True, "false": False, "0": False}
_LIST_ROW = "%5s  %-14s %-7s %-13s %-6s %-14s %-10s %s"


class UsageError(Exception):
    """A command line that cannot be carried out."""


def split_list(text: str) -> List[str]:
    """Splits at commas outside subscripts: ``"cvb,m(2,3)"`` is two items."""
    items, item, depth = [], "", 0
    for ch in text:
        depth += 1 if ch in "([" else -1 if ch in ")]" else 0
        if ch == "," and depth == 0:
            if item:
                items.append(item)
            item = ""
        else:
            item += ch
    if item:
        items.append(item)
    return items


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Runs the model of a model library, or lists and describes its variables. "
        "The library "
        "is --library, else $TARNSIM_LIBRARY, else libtarnsim.so with the methanol "
        "pharmacokinetic model; any library built with tarnsim_add_model will do.",
        epilog="Exit status: 0 the run completed; 1 the run failed; 2 usage error or a "
        "setting refused before the run; 130 interrupted.",
    )
    parser.add_argument("--library", metavar="PATH", help="the model library to load")
    commands = parser.add_subparsers(dest="command", metavar="{run,list,describe}")
    run = commands.add_parser("run", help="run the model and print chosen variables")
    run.add_argument(
        "-s",
        "--set",
        action="append",
        default=[],
        metavar="NAME=VALUE",
        help="set a model variable before the run (repeatable); NAME(i[,j...])=VALUE sets "
        "an array element. Values are parsed by the variable's datatype.",
    )
    run.add_argument(
        "--allow-nonfinite", action="store_true", help="accept nan and inf for real variables"
    )
    algorithms = ", ".join(f"{name} ({code})" for name, code in ALGORITHMS.items())
    run.add_argument(
        "-a", "--alg", metavar="ALGORITHM", help=f"integration algorithm: {algorithms}"
    )
    for option, kind in (("--rtol", "relative"), ("--atol", "absolute")):
        run.add_argument(
            option,
            action="append",
            default=[],
            metavar="[STATE=]TOL",
            help=f"{kind} error tolerance of every state, or of one (default 1e-4)",
        )
    run.add_argument(
        "-e", "--end", metavar="TIME", help="end time of the run (sets tstop)"
    )
    run.add_argument(
        "--every",
        metavar="INTERVAL",
        help="time between printed rows (default 1 hour); the first and the last point of "
        "the run are printed too. Where cint does not divide it, or the end time, the run "
        "takes the longest communication interval below cint that does.",
    )
    run.add_argument(
        "-o",
        "--output",
        action="append",
        default=[],
        metavar="A,B,...",
        help="variables to print (default for the methanol model cvb,cl,amet,massbal, for "
        "another model its states); array elements as NAME(i)",
    )
    run.add_argument(
        "--csv", metavar="FILE", help="also write the rows as CSV, with a header of names"
    )
    run.add_argument(
        "--units",
        action="store_true",
        help="give the CSV header the units the model declares, as NAME [UNIT] (e.g. cvb [mg/L])",
    )
    run.add_argument(
        "--dose",
        action="append",
        dest="doses",
        default=[],
        type=lambda text: ("--dose", text),
        metavar="RECORD",
        help="give a dose (repeatable): RECORD is "
        "cmt=STATE,amt=AMOUNT[,time=T][,rate=R][,ii=I][,addl=N]; a bolus of AMOUNT into STATE "
        "at T (default 0), or with rate R > 0 an infusion of R per time unit until AMOUNT is "
        "given; N more doses follow, I apart",
    )
    run.add_argument(
        "--doses",
        action="append",
        dest="doses",
        type=lambda path: ("--doses", path),
        metavar="FILE",
        help="give the doses of a CSV file whose header names the columns time, amt, cmt and "
        "optionally rate, ii, addl (an empty optional cell is 0)",
    )
    run.add_argument(
        "--stats", action="store_true", help="print the integrator's statistics after the run"
    )
    run.add_argument(
        "-q", "--quiet", action="store_true", help="print no table and no messages, only errors"
    )
    listing = commands.add_parser(
        "list",
        help="list the model's variables with their values, units and descriptions",
        description="Lists every variable whose name matches PATTERN. Variables the model "
        "marks internal (such as the names its compiler generates) are left out unless --all "
        "is given. A unit of 1 marks a pure number, 'not stated' a quantity whose unit the "
        "model does not settle.",
    )
    listing.add_argument("--all", action="store_true", help="include internal variables")
    listing.add_argument(
        "pattern", nargs="*", metavar="PATTERN", help="shell wildcard, letter case ignored"
    )
    describe = commands.add_parser(
        "describe",
        help="print everything known about one variable",
        description="Prints a variable's description, unit, group, datatype, kind, "
        "dimensions and current value.",
    )
    describe.add_argument("name", nargs="*", metavar="NAME", help="the variable")
    return parser


def parse_number(text: str) -> Optional[float]:
    """A decimal number, or None for a text the C host would not take as one
    (including a value beyond the range of a double)."""
    body = text[1:] if text.startswith("+") and not text.startswith("+-") else text
    if not _DECIMAL.fullmatch(body):
        return None
    value = float(body)
    spelled_out = body.lstrip("-")[:1].isalpha()
    mantissa = re.split("[eE]", body)[0]
    if (math.isinf(value) and not spelled_out) or (value == 0 and re.search("[1-9]", mantissa)):
        return None
    return value


def _number_option(option: str, text: Optional[str]) -> Optional[float]:
    if text is None:
        return None
    value = parse_number(text)
    if value is None:
        raise UsageError(f"{option} expects a number, got '{text}'")
    return value


def parse_value(symbol: Symbol, text: str, label: str, allow_nonfinite: bool = False) -> object:
    """A command-line text as a value of the variable's datatype; label names
    the variable (or element) in the messages."""
    datatype = symbol.datatype
    what = f"'{text}' for {label}"
    if datatype in _INTEGER_RANGE:
        low, high = _INTEGER_RANGE[Datatype(datatype)]
        if not _INTEGER.fullmatch(text) or not low <= int(text) <= high:
            kind = "a short integer" if datatype == Datatype.SHORT else "an integer"
            raise UsageError(f"expected {kind}, got {what}")
        return int(text)
    if datatype in (Datatype.FLOAT, Datatype.DOUBLE):
        value = parse_number(text)
        if value is None:
            raise UsageError(f"expected a number, got {what}")
        if not math.isfinite(value) and not allow_nonfinite:
            raise UsageError(
                f"{label} = {text}: real variables take finite numbers "
                "(--allow-nonfinite permits nan and inf)"
            )
        return value
    if datatype == Datatype.BOOL:
        logical = _BOOLEANS.get(text.lower() if text.isascii() else text)
        if logical is None:
            raise UsageError(f"expected true, false, 1 or 0, got {what}")
        return logical
    if datatype == Datatype.STRING:
        return text
    raise UsageError(f"{label} cannot be set from the command line")


def _assign(model: Model, assignment: str, allow_nonfinite: bool) -> Symbol:
    name, sep, text = assignment.partition("=")
    if not sep or not name:
        raise UsageError(f"--set expects NAME=VALUE, got '{assignment}'")
    symbol, where = model._resolve(name, ())
    if symbol.is_array and not where:
        raise UsageError(f"'{symbol.name}' is an array; give subscripts, e.g. {symbol.name}(1)")
    label = symbol.name + ("(" + ",".join(map(str, where)) + ")" if where else "")
    value = parse_value(symbol, text, label, allow_nonfinite)
    model.set(name, value, allow_nonfinite=allow_nonfinite)
    return symbol


def _tolerances(model: Model, option: str, texts: Sequence[str]) -> Optional[Dict[str, float]]:
    """The --rtol or --atol options, in order, as a tolerance per state."""
    if not texts:
        return None
    tolerances: Dict[str, float] = {}
    for text in texts:
        state, sep, value = text.rpartition("=")
        tolerance = parse_number(value)
        if (sep and not state) or tolerance is None or not 0 < tolerance < math.inf:
            raise UsageError(f"{option} expects a positive number or STATE=NUMBER, got '{text}'")
        states = [state] if sep else [s.name for s in model.symbols if s.kind == SymbolKind.STATE]
        tolerances.update(dict.fromkeys(states, tolerance))
    return tolerances


def _written_doses(options: Sequence[Tuple[str, str]]) -> List[_dose_text.Written]:
    """The doses of --dose and --doses, in the order given."""
    doses: List[_dose_text.Written] = []
    for option, text in options:
        if option == "--dose":
            doses.append(_dose_text.parse_option(text))
        else:
            doses.extend(_dose_text.read_csv(text))
    return doses


def describe_value(model: Model, symbol: Symbol) -> str:
    """A variable's value as the listing shows it."""
    if symbol.datatype == Datatype.STRING and not symbol.is_array:
        return f'"{model.get(symbol.name)!s}"'
    if not symbol.is_array:
        return _describe_number(symbol, model.get(symbol.name))
    if len(symbol.dimensions) > 1:
        return "[...]"
    shown = min(symbol.dimensions[0], 6)
    text = ", ".join(
        _describe_number(symbol, model.get(symbol.name, k)) for k in range(1, shown + 1)
    )
    return "[" + text + (", ..." if shown < symbol.dimensions[0] else "") + "]"


def _describe_number(symbol: Symbol, value: object) -> str:
    if value is None:
        return "not computed"
    return format_value(float(value) if isinstance(value, (int, float)) else math.nan)


def _kind_name(symbol: Symbol) -> str:
    return _KIND_NAMES[symbol.kind] if symbol.kind < len(_KIND_NAMES) else "?"


def _shape(symbol: Symbol) -> str:
    return "x".join(str(d) for d in symbol.dimensions) or "-"


def _line(text: str) -> str:
    # Without the spaces that padding leaves when the last columns are empty.
    return text.rstrip(" ") + "\n"


def list_symbols(model: Model, pattern: str, out: TextIO, all: bool = False) -> int:
    out.write(
        _line(_LIST_ROW % ("#", "name", "type", "kind", "dims", "value", "unit", "description"))
    )
    for symbol in model.symbols:
        if pattern and not fnmatch.fnmatchcase(symbol.name.lower(), pattern.lower()):
            continue
        if symbol.is_internal and not all:
            continue
        out.write(
            _line(
                _LIST_ROW
                % (
                    symbol.number,
                    symbol.name,
                    _DATATYPE_NAMES[symbol.datatype],
                    _kind_name(symbol),
                    _shape(symbol),
                    describe_value(model, symbol),
                    symbol.unit,
                    symbol.description,
                )
            )
        )
    return EXIT_COMPLETED


def describe_symbol(model: Model, name: str, out: TextIO) -> int:
    if name not in model:
        raise UsageError(f"the model has no variable '{name}'")
    symbol = model.symbol(name)
    fields = (
        ("name", symbol.name),
        ("number", str(symbol.number)),
        ("description", symbol.description),
        ("unit", symbol.unit),
        ("group", str(symbol.group)),
        ("datatype", _DATATYPE_NAMES[symbol.datatype]),
        ("kind", _kind_name(symbol)),
        ("dimensions", _shape(symbol)),
        ("value", describe_value(model, symbol)),
    )
    for label, text in fields:
        out.write("%-12s %s\n" % (label + ":", text or "-"))
    return EXIT_COMPLETED


def with_unit(label: str, unit: str) -> str:
    """``"label [unit]"``, or the label alone where the model declares no unit."""
    return f"{label} [{unit}]" if unit else label


def csv_field(text: str) -> str:
    """RFC 4180: quoted when it holds a separator, a quote or a line break."""
    if not any(ch in text for ch in ',"\r\n'):
        return text
    return '"' + text.replace('"', '""') + '"'


class OutputTable:
    """Rows as the run produces them, on standard output and in a CSV file,
    each flushed as it is written: a run that fails or is interrupted keeps
    every row it showed."""

    def __init__(
        self,
        labels: Sequence[str],
        decimals: int,
        out: Optional[TextIO],
        csv: Optional[IO[str]],
        csv_labels: Optional[Sequence[str]] = None,
    ) -> None:
        self._labels = labels
        self._csv_labels = ("time", *labels) if csv_labels is None else csv_labels
        self._decimals = decimals
        self._out = out
        self._csv = csv

    def write_header(self) -> None:
        if self._out is not None:
            self._out.write(
                "%*s" % (6 + self._decimals, "time")
                + "".join(" %14s" % label for label in self._labels)
                + "\n"
            )
            self._out.flush()
        if self._csv is not None:
            self._csv.write(",".join(csv_field(f) for f in self._csv_labels) + "\n")
            self._csv.flush()

    def add_row(self, t: float, values: Sequence[float]) -> None:
        if self._out is not None:
            width = 6 + self._decimals
            on_grid = abs(round(t, self._decimals) - t) <= 1e-9 * max(1.0, abs(t))
            time_format = f"%{width}.{self._decimals}f" if on_grid else f"%{width}.6g"
            self._out.write(
                c_format(time_format, t)
                + "".join(c_format(" %14.6g", value) for value in values)
                + "\n"
            )
            self._out.flush()
        # All digits of every value, so that nothing is lost in the file.
        if self._csv is not None:
            self._csv.write(
                c_format("%.17g", t)
                + "".join("," + c_format("%.17g", value) for value in values)
                + "\n"
            )
            self._csv.flush()


def run_command(model: Model, args: argparse.Namespace, out: TextIO) -> int:
    end = _number_option("--end", args.end)
    every = _number_option("--every", args.every)
    every = DEFAULT_EVERY if every is None else every
    if not (every > 0 and math.isfinite(every)):
        raise UsageError("--every must be a positive number")
    written = _written_doses(args.doses)
    # In the C host's order: algorithm, end time, assignments, tolerances, doses.
    if args.alg is not None:
        model.set("ialg", algorithm_code(args.alg))
    if end is not None:
        if "tstop" not in model:
            raise UsageError("the model has no end time 'tstop'")
        model.set("tstop", end, allow_nonfinite=True)  # refused with the other settings
    assigned = {_assign(model, a, args.allow_nonfinite).name for a in args.set}
    relative = _tolerances(model, "--rtol", args.rtol)
    absolute = _tolerances(model, "--atol", args.atol)
    doses: List[Dose] = []
    for origin, dose in written:
        dose_record(model._library, dose, origin)
        doses.append(dose)
    # Statistics only on request; a value the user gave the switch stands.
    stats = True if args.stats else (None if "wesitg" in assigned else False)
    outputs = [name for text in args.output for name in split_list(text)] or model.default_outputs

    table: Optional[OutputTable] = None
    runner = model._runner
    runner.check_can_run()
    plan = RunPlan.make(
        model._library, None, list(outputs), every, None, relative, absolute, stats, doses
    )
    collector = runner.prepare(
        plan, lambda t, values: table.add_row(t, values)  # type: ignore[union-attr]
    )
    end, start = model._library.end_symbol, model._library.first_of(SymbolKind.INITIAL_TIME)
    decimals = time_decimals(
        every, [float(model[s.name]) for s in (start, end) if s is not None]  # type: ignore
    )
    try:
        csv = open(args.csv, "w", encoding="utf-8", newline="") if args.csv else None
    except OSError as error:
        raise UsageError(f"cannot write '{args.csv}': {error.strerror}") from None
    failure = ""
    try:
        labels = collector.result.outputs
        table = OutputTable(
            labels,
            decimals,
            None if args.quiet else out,
            csv,
            [with_unit(key, plan.units[key]) for key in ("time", *labels)] if args.units else None,
        )
        table.write_header()
        with warnings.catch_warnings(record=True) as replaced:
            warnings.simplefilter("always", OverwrittenSettingWarning)
            try:
                runner.run(collector)
                status = EXIT_COMPLETED
            except RunError as error:
                failure, status = str(error), EXIT_RUN_FAILED
            except RunInterrupted:
                status = EXIT_INTERRUPTED
        if csv is not None:
            csv.close()
    except OSError as error:
        print(f"{PROG}: cannot write '{args.csv}': {error.strerror}", file=sys.stderr)
        return EXIT_RUN_FAILED
    finally:
        if csv is not None and not csv.closed:
            csv.close()
    if not args.quiet:
        for warning in replaced:
            print(f"{PROG}: warning: {warning.message}", file=sys.stderr)
    if status == EXIT_RUN_FAILED:
        print(f"{PROG}: {failure}", file=sys.stderr)
    elif status == EXIT_INTERRUPTED:
        print(f"{PROG}: interrupted at t = {number(model.time)}", file=sys.stderr)
    return status


def _check_operands(args: argparse.Namespace, extra: List[str]) -> None:
    """Refuses what the commands cannot take, in the words of the C host."""
    if args.command == "describe":
        if not args.name and not extra:
            raise UsageError("describe needs the NAME of a variable")
        if len(args.name) != 1 or extra:
            raise UsageError("describe takes one NAME")
    elif extra:
        _parser().error("unrecognized arguments: " + " ".join(extra))
    if args.command == "list" and len(args.pattern) > 1:
        raise UsageError("list takes at most one PATTERN")


def main(argv: Optional[Sequence[str]] = None, out: TextIO = sys.stdout) -> int:
    arguments = sys.argv[1:] if argv is None else list(argv)
    if not arguments:
        _parser().print_help(sys.stderr)
        return EXIT_USAGE
    args, extra = _parser().parse_known_args(arguments)
    if args.command is None:
        _parser().print_help(out)
        return EXIT_COMPLETED
    # The library's status messages, unless quiet.
    handler: logging.Handler = logging.NullHandler()
    if not getattr(args, "quiet", False):
        handler = logging.StreamHandler(sys.stderr)
        handler.setFormatter(logging.Formatter("%(message)s"))
    logger = logging.getLogger("tarnsim")
    logger.addHandler(handler)
    logger.setLevel(logging.INFO)
    try:
        _check_operands(args, extra)
        with Model(args.library) as model:
            if args.command == "list":
                return list_symbols(model, "".join(args.pattern), out, args.all)
            if args.command == "describe":
                return describe_symbol(model, args.name[0], out)
            return run_command(model, args, out)
    except LibraryNotFoundError as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return EXIT_USAGE
    except (UsageError, TarnsimError) as error:
        print(f"{PROG}: {error}\nTry '{PROG} --help'.", file=sys.stderr)
        return EXIT_USAGE
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    finally:
        logger.removeHandler(handler)
