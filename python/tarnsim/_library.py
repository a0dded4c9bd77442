"""Model libraries: found, loaded and initialised once per process each.

Instances of a compiled model share the model's storage and a library runs
one model at a time, so everything per library lives here: the symbol table,
the defaults a new Model starts from and the callbacks. A process runs one
model at a time, whatever its library (the host interface's threading rule).
"""

from __future__ import annotations

import ctypes
import logging
import os
import threading
import weakref
from pathlib import Path
from typing import Any, Dict, List, Optional, Protocol, Tuple

from . import _capi, _native, _values
from .errors import LibraryNotFoundError, SubscriptError, TarnsimError, UnknownVariableError
from .symbols import Datatype, Group, Symbol, SymbolKind, parse_target

logger = logging.getLogger("tarnsim")

LIBRARY_ENV = "TARNSIM_LIBRARY"
LIBRARY_NAME = "libtarnsim.so"
_RUN_LOCK = threading.Lock()


def candidate_paths(library: Optional[str] = None) -> List[str]:
    """Where a library is looked for, in order.

    A library named by the caller, or else in TARNSIM_LIBRARY, is the only
    candidate (a bare file name that exists here is that file); otherwise the
    library next to the package, then the repository's release build, then
    the system's dynamic loader.
    """
    explicit = library or os.environ.get(LIBRARY_ENV)
    if explicit:
        if os.sep not in explicit and os.path.exists(explicit):
            explicit = os.path.join(os.curdir, explicit)
        return [explicit]
    here = Path(__file__).resolve().parent
    repository = here.parent.parent
    return [
        str(here / LIBRARY_NAME),
        str(repository / "build" / "release" / "models" / "methanol" / LIBRARY_NAME),
        LIBRARY_NAME,
    ]


#: What run() records, for the methanol model, when no outputs are named:
#: blood and liver concentrations, the amount metabolised and the mass balance.
METHANOL_OUTPUTS: Tuple[str, ...] = ("cvb", "cl", "amet", "massbal")


class InstanceHandler(Protocol):
    """What the callbacks of one instance are delivered to."""

    def on_status(self, text: str) -> None:
        ...

    def on_tick(self, tick_type: int) -> None:
        ...

    def on_discrete_event(self, user: int, section: int) -> None:
        ...

    def on_watch(self, user: int, var: int) -> None:
        ...

    def on_state(self, old: int, new: int) -> None:
        ...

    def interrupt(self) -> None:
        ...


class Library:
    """A loaded model library, its symbol table and its instances' callbacks."""

    _lock = threading.Lock()
    _loaded: Dict[str, "Library"] = {}
    # What each request found, by the argument and the environment it came
    # with (a relative path depends on the working directory).
    _found: Dict[Tuple[Optional[str], Optional[str], str], "Library"] = {}

    @classmethod
    def get(cls, library: Optional[str | os.PathLike[str]] = None) -> "Library":
        """The library at that path (by default the methanol model's), loaded once."""
        library = os.fspath(library) if library is not None else None
        request = (library, os.environ.get(LIBRARY_ENV), os.getcwd())
        with cls._lock:
            found = cls._found.get(request)
            if found is None:
                found = cls._found[request] = cls._load(library)
            return found

    @classmethod
    def _load(cls, library: Optional[str]) -> "Library":
        problems = []
        for path in candidate_paths(library):
            if os.sep in path and not os.path.exists(path):
                problems.append(f"{path}: no such file")
                continue
            key = os.path.realpath(path) if os.sep in path else path
            if key not in cls._loaded:
                try:
                    cls._loaded[key] = Library(ctypes.CDLL(path), path)
                except OSError as error:
                    problems.append(f"{path}: {error}")
                    continue
            return cls._loaded[key]
        raise LibraryNotFoundError(
            "cannot load the tarnsim model library; build it (./scripts/build.sh release), "
            f"name it, or set {LIBRARY_ENV} to its path. Tried:\n  " + "\n  ".join(problems)
        )

    def __init__(self, c: ctypes.CDLL, path: str) -> None:
        self.c, self.path = c, path
        try:
            self._described = _capi.declare(self.c)
        except AttributeError as error:
            raise LibraryNotFoundError(f"{self.path} is not a tarnsim model library: {error}")
        version = self.c.TarnGetVersion()
        if version != _capi.INTERFACE_VERSION:
            raise LibraryNotFoundError(
                f"{self.path} has host interface version {version}, "
                f"not {_capi.INTERFACE_VERSION}"
            )
        self.c.TarnInitialize()
        self.symbols = tuple(
            self._read_symbol(var) for var in range(1, self.c.TarnGetNumberSymbols() + 1)
        )
        self._by_name: Dict[str, Symbol] = {}
        self._first_of_kind: Dict[SymbolKind, Symbol] = {}
        for symbol in self.symbols:
            self._by_name.setdefault(symbol.name.lower(), symbol)
            self._first_of_kind.setdefault(symbol.kind, symbol)
        self.time_symbol = self.first_of(SymbolKind.INDEPENDENT)
        self.cint_symbol = self.first_of(SymbolKind.CINT)
        # The end time the model's loop tests, where the model has one.
        self.end_symbol = self._by_name.get("tstop")
        #: The variables that control a run and are checked before one.
        self.controls = tuple(
            symbol
            for symbol in (
                self.cint_symbol,
                self.end_symbol,
                self.first_of(SymbolKind.INITIAL_TIME),
                self.first_of(SymbolKind.IALG),
                self.first_of(SymbolKind.NSTP),
            )
            if symbol is not None
        )
        self.latest_index = 0
        # Held weakly: a Model whose callbacks refer to it must still be collectable.
        self.handlers: "weakref.WeakValueDictionary[int, InstanceHandler]" = (
            weakref.WeakValueDictionary()
        )
        self._defaults: Optional[_native.Defaults] = None
        self._create_callbacks()
        self.recorder = _native.Recorder(self.c, self.on_tick, self.on_state)

    def default_outputs(self) -> Tuple[str, ...]:
        """What a run records when no outputs are named: the methanol model's
        concentrations and balances, or any other model's states."""
        if all(name in self._by_name for name in METHANOL_OUTPUTS):
            return METHANOL_OUTPUTS
        return tuple(
            label
            for symbol in self.symbols
            if symbol.kind == SymbolKind.STATE
            for label in symbol.element_labels()
        )

    def _read_symbol(self, var: int) -> Symbol:
        info = _capi.SymbolInfo()
        if not self.c.TarnGetSymbolInfo(var, ctypes.byref(info)):
            raise TarnsimError(f"the library describes no variable {var}")
        dimensions = tuple(info.dimensions[k] for k in range(info.numDimensions))
        kind = SymbolKind(info.symbolType)
        # The symbol table fills these for every variable; only a state's mean anything.
        state = kind == SymbolKind.STATE
        return Symbol(
            number=var,
            name=(info.name or b"").decode("utf-8", errors="replace"),
            datatype=Datatype(info.datatype),
            kind=kind,
            dimensions=dimensions,
            element_length=info.elementLength,
            attribute_flags=bytes(info.attributeFlags),
            derivative=info.derivativeVar if state else None,
            initial_condition=info.initialConditionVar if state else None,
            **self._meaning(var),
        )

    def _meaning(self, var: int) -> Dict[str, Any]:
        """A variable's unit, description and group, where the library tells them."""
        if not self._described:
            return {}
        group = _decode(self.c.TarnGetGroupName(self.c.TarnGetSymbolGroup(var)))
        return {
            "unit": _decode(self.c.TarnGetSymbolUnit(var)),
            "description": _decode(self.c.TarnGetSymbolDescription(var)),
            "group": Group(group) if group in Group._value2member_map_ else Group.UNSPECIFIED,
        }

    def symbol(self, name: str) -> Symbol:
        """The variable of that name, letter case ignored."""
        if not isinstance(name, str):
            raise TypeError(f"a variable name is a str, not {type(name).__name__}")
        symbol = self._by_name.get(name.lower())
        if symbol is None:
            raise UnknownVariableError(f"the model has no variable '{name}'")
        return symbol

    def resolve(
        self, name: str, subscripts: Tuple[int, ...] = ()
    ) -> Tuple[Symbol, Tuple[int, ...]]:
        """The variable and subscripts of ``"name"``, ``"name(i,j)"`` or name with subscripts."""
        if not isinstance(name, str):
            raise TypeError(f"a variable name is a str, not {type(name).__name__}")
        if "(" in name or "[" in name:
            if subscripts:
                raise SubscriptError(
                    f"give subscripts either in '{name}' or as arguments, not both"
                )
            name, subscripts = parse_target(name)
        symbol = self.symbol(name)
        if subscripts:
            symbol.check_subscripts(tuple(subscripts))
        return symbol, tuple(subscripts)

    def has(self, name: str) -> bool:
        return name.lower() in self._by_name

    def first_of(self, kind: SymbolKind) -> Optional[Symbol]:
        """The first variable of that kind (the control block has one of each)."""
        return self._first_of_kind.get(kind)

    # ---- the run lock -----------------------------------------------------------
    #
    # One run at a time in the process, whatever model library it is of.

    def acquire_run(self) -> bool:
        return _RUN_LOCK.acquire(blocking=False)

    def release_run(self) -> None:
        _RUN_LOCK.release()

    @staticmethod
    def run_in_progress() -> bool:
        return _RUN_LOCK.locked()

    # ---- instances ------------------------------------------------------------

    def create_instance(self) -> int:
        """A new instance, its variables back at the library's defaults."""
        if self.run_in_progress():
            raise TarnsimError("a model cannot be created while a run is in progress")
        index = self.c.TarnCreate()
        if index == 0:
            raise TarnsimError("the library's table of model instances is full")
        if self._defaults is None:
            self._capture_defaults(index)
        else:
            self._restore_defaults(index)
        self.latest_index = index
        return index

    def defaults(self) -> _native.Defaults:
        """The variables as the library came up, captured with its first instance."""
        if self._defaults is None:
            self.destroy_instance(self.create_instance())
        assert self._defaults is not None
        return self._defaults

    def attach(self, index: int, handler: InstanceHandler) -> None:
        """Routes the instance's callbacks to the handler."""
        self.handlers[index] = handler
        for add, callback in (
            (self.c.TarnAddStatusCallback, self.on_status),
            (self.c.TarnAddTickCallbackFunction, self.recorder.tick),
            (self.c.TarnAddExecutionStateChangeCallbackFunction, self.recorder.state),
        ):
            add(index, 0, callback)

    # ---- callbacks ------------------------------------------------------------
    #
    # One C function per kind and library, created with the library and never
    # released, so the library can never call a freed trampoline. They
    # dispatch by instance index, and no Python exception may travel into C.

    def _create_callbacks(self) -> None:
        deliver = self._deliver
        self.on_status = _capi.StatusCallback(
            lambda i, u, text: deliver(i, "on_status", (text or b"").decode("utf-8", "replace"))
        )
        self.on_tick = _capi.TickCallback(lambda i, u, tick: deliver(i, "on_tick", tick))
        self.on_state = _capi.ExecutionStateCallback(
            lambda i, u, old, new: deliver(i, "on_state", old, new)
        )
        self.on_discrete_event = _capi.DiscreteEventCallback(
            lambda i, u, section: deliver(i, "on_discrete_event", u, section)
        )
        self.on_watch = _capi.SymbolWatchCallback(
            lambda i, u, var: deliver(i, "on_watch", u, var)
        )

    def _deliver(self, index: int, method: str, *args: Any) -> None:
        handler = self.handlers.get(index)
        if handler is None:
            return
        _in_callback.depth = getattr(_in_callback, "depth", 0) + 1
        try:
            getattr(handler, method)(*args)
        except KeyboardInterrupt:
            handler.interrupt()
        except BaseException:
            logger.exception("error in a tarnsim callback (%s)", method)
        finally:
            _in_callback.depth -= 1

    def destroy_instance(self, index: int) -> None:
        self.c.TarnDestroy(index)
        self.recorder.forget(index)
        self.handlers.pop(index, None)
        if self.latest_index == index:
            self.latest_index = 0

    # The run flags, the instance number and the other internal cells belong to
    # the runtime and are left alone.
    def _restorable(self) -> List[Symbol]:
        return [s for s in self.symbols if s.kind != SymbolKind.SYSTEM]

    def _capture_defaults(self, index: int) -> None:
        defaults = _native.Defaults(self.c)
        for symbol in self._restorable():
            value = _capi.SymbolValue()
            datatype = ctypes.c_uint32()
            dims = _capi.Subscripts()
            if not self.c.TarnGetSymbolValue(
                index, symbol.number, ctypes.byref(datatype), value, dims
            ):
                continue
            data = None
            if symbol.is_array:
                data = _values.storage_bytes(self.c, index, symbol)
            elif symbol.datatype == Datatype.STRING:
                data = ctypes.string_at(value.address) if value.address else b""
            defaults.add(symbol.number, symbol.datatype, symbol.dimensions, value, data)
        for symbol in self.symbols:
            if symbol.kind == SymbolKind.STATE:
                defaults.tolerance(
                    symbol.number,
                    self.c.TarnGetRelativeError(0, symbol.number),
                    self.c.TarnGetAbsoluteError(0, symbol.number),
                )
        self._defaults = defaults

    def _restore_defaults(self, index: int) -> None:
        if self._defaults is not None:
            self._defaults.restore(index)


def _decode(text: Optional[bytes]) -> str:
    return (text or b"").decode("utf-8", errors="replace")


_in_callback = threading.local()


def in_callback() -> bool:
    """True on a thread that is inside one of the library's callbacks."""
    return getattr(_in_callback, "depth", 0) > 0
