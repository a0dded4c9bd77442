"""A large virtual population from Python: time and the caller's memory.

    /usr/bin/python3 bench/python_population.py [--subjects N] [--processes P]

after ./scripts/build.sh release. N oral-dose subjects of the methanol model
(dose 100 mg/kg; bw, vmaxc and km varied, bw and vmaxc correlated; Gear, 24 h,
cvb every 0.1 h) through tarnsim.population with bands and metrics over P
worker processes. It prints the wall time, subjects per second, the largest
resident memory of the calling process and of its workers, and the load
average before and after (others' use of the machine meanwhile).
"""

from __future__ import annotations

import argparse
import os
import resource
import sys
import time
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[1]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--subjects", type=int, default=1_000_000)
    parser.add_argument("--processes", type=int, default=2)
    parser.add_argument("--build", type=Path, default=REPOSITORY / "build" / "release")
    args = parser.parse_args()
    os.environ["TARNSIM_LIBRARY"] = str(args.build / "models" / "methanol" / "libtarnsim.so")
    sys.path.insert(0, str(REPOSITORY / "python"))
    import tarnsim

    load = os.getloadavg()[0]
    start = time.perf_counter()
    result = tarnsim.population(
        args.subjects,
        {
            "bw": ("lognormal", 0.025, 0.2),
            "vmaxc": ("lognormal", 19.0, 0.3),
            "km": ("uniform", 10.0, 30.0),
            "dose": 100.0,
        },
        {("bw", "vmaxc"): 0.5},
        seed=1,
        outputs=["cvb"],
        until=24,
        every=0.1,
        algorithm="gear",
        processes=args.processes,
    )
    elapsed = time.perf_counter() - start
    own = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    workers = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    print(f"{args.subjects} subjects over {args.processes} processes: {elapsed:.1f} s, "
          f"{args.subjects / elapsed:.0f} subjects/s, {result.failed} failed")
    print(f"largest resident memory: caller {own:.0f} MB, a worker {workers:.0f} MB")
    print(f"load average {load:.1f} before, {os.getloadavg()[0]:.1f} after")


if __name__ == "__main__":
    main()
