"""The R package's C side is in layers, each calling only those below it:
the instance registry (registry.h), value access (values.h), runs (run.h);
init.c, which registers the package's routines, sits on top.

usage: check_r_layers.py SOURCE_DIR (the package's src folder)"""

import re
import sys
from pathlib import Path

# From the bottom up: each layer's header and the files that implement it.
LAYERS = [
    ("draws.h", ["draws.c"]),
    ("registry.h", ["library.c", "instance.c"]),
    ("values.h", ["values.c"]),
    ("run.h", ["run.c"]),
]
FUNCTION = re.compile(r"\b(tarn_\w+)\s*\(")


def check(source):
    problems = []
    declared = [set(FUNCTION.findall((source / header).read_text())) for header, _ in LAYERS]
    for level, (header, files) in enumerate(LAYERS):
        above = set().union(*declared[level + 1 :])
        for name in [header] + files:
            text = (source / name).read_text()
            for called in sorted(set(FUNCTION.findall(text)) & above):
                problems.append(f"{name} calls {called}, which a layer above it declares")
            for included in re.findall(r'#include "(\w+\.h)"', text):
                layer = next((k for k, (h, _) in enumerate(LAYERS) if h == included), -1)
                if layer > level:
                    problems.append(f"{name} includes {included}, a layer above it")
    return problems


def main():
    problems = check(Path(sys.argv[1]))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
