"""``python -m tarnsim``: the command line of ``tarnsim run`` and ``tarnsim list`` in Python.

Options, output table and CSV are those of the C command-line host, so the
two can stand in for each other.
"""

from __future__ import annotations

import argparse
import fnmatch
import logging
import math
import sys
from typing import List, Optional, Sequence, TextIO

from .errors import LibraryNotFoundError, RunError, TarnsimError
from .model import ALGORITHMS, Model, algorithm_code
from .results import RunResult
from .symbols import Datatype, Symbol

PROG = "python -m tarnsim"
EXIT_RUN_FAILED = 1
EXIT_USAGE = 2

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
_TRUE = ("true", "1", "yes", "on", "t")
_FALSE = ("false", "0", "no", "off", "f")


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
        description="Runs the methanol pharmacokinetic model carried by libtarnsim.so, "
        "or lists its variables.",
    )
    commands = parser.add_subparsers(dest="command", metavar="{run,list}")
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
    algorithms = ", ".join(f"{name} ({code})" for name, code in ALGORITHMS.items())
    run.add_argument(
        "-a", "--alg", metavar="ALGORITHM", help=f"integration algorithm: {algorithms}"
    )
    run.add_argument(
        "-e", "--end", type=float, metavar="TIME", help="end time of the run (sets tstop)"
    )
    run.add_argument(
        "--every",
        type=float,
        default=1.0,
        metavar="INTERVAL",
        help="time between printed rows (default 1 hour); a multiple of cint",
    )
    run.add_argument(
        "-o",
        "--output",
        action="append",
        default=[],
        metavar="A,B,...",
        help="variables to print (default cvb,cl,amet,massbal); array elements as NAME(i)",
    )
    run.add_argument(
        "--csv", metavar="FILE", help="also write the rows as CSV, with a header of names"
    )
    run.add_argument("-q", "--quiet", action="store_true", help="print no table")
    listing = commands.add_parser("list", help="list the model's variables")
    listing.add_argument(
        "pattern", nargs="?", default="", help="shell wildcard, letter case ignored"
    )
    return parser


def parse_value(symbol: Symbol, text: str) -> object:
    """A command-line text as a value of the variable's datatype."""
    datatype = symbol.datatype
    if datatype in (Datatype.SHORT, Datatype.LONG):
        try:
            return int(text, 10)
        except ValueError:
            kind = "a short integer" if datatype == Datatype.SHORT else "an integer"
            raise UsageError(f"expected {kind}, got '{text}' for {symbol.name}") from None
    if datatype in (Datatype.FLOAT, Datatype.DOUBLE):
        try:
            return float(text)
        except ValueError:
            raise UsageError(f"expected a number, got '{text}' for {symbol.name}") from None
    if datatype == Datatype.BOOL:
        if text.lower() in _TRUE:
            return True
        if text.lower() in _FALSE:
            return False
        raise UsageError(f"expected true or false, got '{text}' for {symbol.name}")
    if datatype == Datatype.STRING:
        return text
    raise UsageError(f"{symbol.name} cannot be set from the command line")


def _assign(model: Model, assignment: str) -> None:
    name, sep, text = assignment.partition("=")
    if not sep or not name:
        raise UsageError(f"--set expects NAME=VALUE, got '{assignment}'")
    symbol, _ = model._resolve(name, ())
    model.set(name, parse_value(symbol, text))


def c_format(template: str, x: float) -> str:
    """printf formatting as the C library does it, down to the sign of a NaN."""
    text = template % x
    if math.isnan(x) and math.copysign(1.0, x) < 0:
        return text[:-4] + "-nan" if text.endswith(" nan") else "-" + text
    return text


def _format_number(x: float) -> str:
    return c_format("%.10g", x)


def describe_value(model: Model, symbol: Symbol) -> str:
    """A variable's value as the listing shows it."""
    if symbol.datatype == Datatype.STRING and not symbol.is_array:
        return f'"{model.get(symbol.name)!s}"'
    if not symbol.is_array:
        return _format_number(_as_number(model.get(symbol.name)))
    if len(symbol.dimensions) > 1:
        return "[...]"
    shown = min(symbol.dimensions[0], 6)
    text = ", ".join(
        _format_number(_as_number(model.get(symbol.name, k))) for k in range(1, shown + 1)
    )
    return "[" + text + (", ..." if shown < symbol.dimensions[0] else "") + "]"


def _as_number(value: object) -> float:
    if isinstance(value, (int, float)):
        return float(value)
    return math.nan


def list_symbols(model: Model, pattern: str, out: TextIO) -> int:
    out.write("%5s  %-14s %-7s %-13s %-6s %s\n" % ("#", "name", "type", "kind", "dims", "value"))
    for symbol in model.symbols:
        if pattern and not fnmatch.fnmatchcase(symbol.name.lower(), pattern.lower()):
            continue
        shape = "x".join(str(d) for d in symbol.dimensions) or "-"
        out.write(
            "%5u  %-14s %-7s %-13s %-6s %s\n"
            % (
                symbol.number,
                symbol.name,
                _DATATYPE_NAMES[symbol.datatype],
                _KIND_NAMES[symbol.kind] if symbol.kind < len(_KIND_NAMES) else "?",
                shape,
                describe_value(model, symbol),
            )
        )
    return 0


def print_table(result: RunResult, out: TextIO) -> None:
    out.write("%10s" % "time" + "".join(" %14s" % label for label in result.outputs) + "\n")
    columns = [result[label] for label in result.outputs]
    for row, t in enumerate(result["time"]):
        out.write(
            c_format("%10.4f", t)
            + "".join(c_format(" %14.6g", column[row]) for column in columns)
            + "\n"
        )


def write_csv(result: RunResult, path: str) -> None:
    """All digits of every value, as the C host writes them."""
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write("time" + "".join(',"%s"' % label for label in result.outputs) + "\n")
        columns = [result[label] for label in result.outputs]
        for row, t in enumerate(result["time"]):
            file.write(
                c_format("%.17g", t)
                + "".join("," + c_format("%.17g", column[row]) for column in columns)
                + "\n"
            )


def run_command(model: Model, args: argparse.Namespace, out: TextIO) -> int:
    if not args.every > 0:
        raise UsageError("--every must be positive")
    # In the C host's order: algorithm, end time, then the assignments.
    if args.alg is not None:
        model.set("ialg", algorithm_code(args.alg))
    if args.end is not None:
        model.set("tstop", args.end)
    for assignment in args.set:
        _assign(model, assignment)
    outputs = [name for text in args.output for name in split_list(text)]
    try:
        result = model.run(outputs=outputs or None, every=args.every)
        failed = False
    except RunError as error:
        result = error.result or RunResult()
        failed = True
    if not args.quiet:
        print_table(result, out)
    if args.csv:
        try:
            write_csv(result, args.csv)
        except OSError as error:
            print(f"{PROG}: cannot write '{args.csv}': {error.strerror}", file=sys.stderr)
            return EXIT_RUN_FAILED
    if failed:
        print(f"{PROG}: the run ended with an error (see the messages above)", file=sys.stderr)
        return EXIT_RUN_FAILED
    return 0


def main(argv: Optional[Sequence[str]] = None, out: TextIO = sys.stdout) -> int:
    args = _parser().parse_args(argv)
    if args.command is None:
        _parser().print_help(out)
        return 0
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(logging.Formatter("%(message)s"))
    logger = logging.getLogger("tarnsim")
    logger.addHandler(handler)
    logger.setLevel(logging.INFO)
    try:
        with Model() as model:
            if args.command == "list":
                return list_symbols(model, args.pattern, out)
            return run_command(model, args, out)
    except LibraryNotFoundError as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return EXIT_RUN_FAILED
    except (UsageError, TarnsimError) as error:
        print(f"{PROG}: {error}\nTry '{PROG} --help'.", file=sys.stderr)
        return EXIT_USAGE
    finally:
        logger.removeHandler(handler)
