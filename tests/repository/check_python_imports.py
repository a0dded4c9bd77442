"""The Python package's modules import each other in layers: each module
belongs to one layer and imports only from its own layer or those below, and
no import circle exists. Every import counts, those made only for type checks
and those inside functions too.

usage: check_python_imports.py PACKAGE_DIR"""

import ast
import sys
from pathlib import Path

# From the bottom up; docs/ARCHITECTURE.md describes them.
LAYERS = [
    ("foundation", {"errors", "symbols", "results", "_format", "_grid", "_version", "sampling", "_bands"}),
    ("C interface binding", {"_capi", "_native", "_draws"}),
    ("typed values", {"_values"}),
    ("model libraries", {"_library"}),
    ("run engine", {"_plan", "_running", "_runner", "_sets", "_doses", "_dose_text"}),
    (
        "public API",
        {"model", "batch", "simulate", "cli", "__init__", "__main__", "_differences",
         "sensitivity", "fit", "population"},
    ),
]


def imports(path, modules):
    """The package's modules that a module imports."""
    found = set()
    for node in ast.walk(ast.parse(path.read_text(), str(path))):
        if isinstance(node, ast.ImportFrom) and node.level == 1:
            names = [node.module] if node.module else [alias.name for alias in node.names]
            found.update(name.split(".")[0] for name in names)
        elif isinstance(node, ast.ImportFrom) and (node.module or "").startswith("tarnsim."):
            found.add(node.module.split(".")[1])
        elif isinstance(node, ast.Import):
            found.update(a.name.split(".")[1] for a in node.names if a.name.startswith("tarnsim."))
    return found & modules


def circle(graph):
    """One import circle as a list of modules, or None."""
    state = {}

    def visit(module, path):
        state[module] = "open"
        for target in sorted(graph[module]):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target, path + [target])
                if found:
                    return found
        state[module] = "done"
        return None

    for module in sorted(graph):
        if module not in state:
            found = visit(module, [module])
            if found:
                return found
    return None


def check(package):
    modules = {path.stem for path in package.glob("*.py")}
    layer = {module: k for k, (_, members) in enumerate(LAYERS) for module in members}
    problems = [f"{m}.py belongs to no layer" for m in sorted(modules - set(layer))]
    graph = {m: imports(package / f"{m}.py", modules) for m in sorted(modules)}
    for module, targets in graph.items():
        for target in sorted(targets):
            if layer.get(target, -1) > layer.get(module, len(LAYERS)):
                problems.append(
                    f"{module} ({LAYERS[layer[module]][0]}) imports {target} "
                    f"({LAYERS[layer[target]][0]}), a layer above it"
                )
    found = circle(graph)
    if found:
        problems.append("import circle: " + " -> ".join(found))
    return problems


def main():
    problems = check(Path(sys.argv[1]))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
