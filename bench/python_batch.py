"""Batches of runs from Python, against the same runs in a C loop.

    /usr/bin/python3 bench/python_batch.py [--runs N] [--build DIR]

after ./scripts/build.sh release. The batch: N oral-dose runs of the methanol
model (dose 100 mg/kg, the body weight varied from run to run, Gear, 24 h, cvb
at every 0.1 h), through tarnsim.run_many in one worker process, in two, and on
a two-worker Dask LocalCluster; as tarnsim.population (the body weight drawn
uniformly from the same range, bands and metrics of cvb) in one process, in
two and on the Dask cluster; and through NativeBatch (bench/NativeBatch.c),
the same runs in a C loop, in one process and in two. Each line gives the
batch's wall time, runs per second and processor time (its own and its worker
processes'), and the ratios of its wall and processor time to the C loop's
with as many processes: what Python adds to the solver's own work. Processor
time says it best on a machine that others share. The Dask line also gives
its ratio to the Python batch over two processes (in wall time: its workers'
processor time is not counted). Every batch must end with the C loop's
checksum, so all make the same runs; the population's subjects differ from
them (drawn, not stepped), so it gives no checksum of theirs. The load average
before and after says how much others used the machine meanwhile.
"""

from __future__ import annotations

import argparse
import os
import resource
import subprocess
import sys
import time
import warnings
from pathlib import Path
from typing import Callable, List, Tuple

REPOSITORY = Path(__file__).resolve().parents[1]


def parameter_sets(runs: int) -> List[dict]:
    # As NativeBatch makes them.
    return [{"dose": 100.0, "bw": 0.02 + 0.02 * k / runs} for k in range(runs)]


OPTIONS = {"until": 24, "outputs": ["cvb"], "every": 0.1, "algorithm": "gear"}


Figures = Tuple[float, float, str]  # wall seconds, processor seconds, checksum


def processor_seconds() -> float:
    """This process's and its finished children's."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def native(build: Path, runs: int, processes: int) -> Figures:
    """The C loop over the runs, split over processes."""
    program = str(build / "bench" / "NativeBatch")
    shares = [runs // processes + (k < runs % processes) for k in range(processes)]
    firsts = [sum(shares[:k]) for k in range(processes)]
    start, cpu = time.perf_counter(), processor_seconds()
    children = [
        subprocess.Popen(
            [program, str(share), str(first), str(runs)], stdout=subprocess.PIPE, text=True
        )
        for share, first in zip(shares, firsts)
    ]
    outputs = [child.communicate()[0] for child in children]
    elapsed, cpu = time.perf_counter() - start, processor_seconds() - cpu
    if any(child.returncode != 0 for child in children):
        sys.exit("NativeBatch failed")
    return elapsed, cpu, checksum(sum(float(out.split()[2]) for out in outputs))


def checksum(total: float) -> str:
    return f"{total:.10g}"


def python_batch(run: Callable[[], list]) -> Figures:
    start, cpu = time.perf_counter(), processor_seconds()
    batch = run()
    elapsed, cpu = time.perf_counter() - start, processor_seconds() - cpu
    return elapsed, cpu, checksum(sum(result["cvb"][-1] for result in batch))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10000)
    parser.add_argument("--build", type=Path, default=REPOSITORY / "build" / "release")
    args = parser.parse_args()
    os.environ["TARNSIM_LIBRARY"] = str(args.build / "models" / "methanol" / "libtarnsim.so")
    sys.path.insert(0, str(REPOSITORY / "python"))
    import distributed

    import tarnsim

    sets = parameter_sets(args.runs)

    def processes(count: int) -> Callable[[], list]:
        return lambda: tarnsim.run_many(sets, processes=count, progress=False, **OPTIONS)

    def dask() -> list:
        with distributed.Client(cluster) as client:
            return tarnsim.run_many(sets, executor=client.get_executor(), **OPTIONS)

    def population(count: int = 2, executor=None) -> Callable[[], list]:
        def run() -> list:
            result = tarnsim.population(
                args.runs,
                {"dose": 100.0, "bw": ("uniform", 0.02, 0.04)},
                seed=1,
                processes=None if executor else count,
                executor=executor,
                **OPTIONS,
            )
            if result.failed:
                sys.exit(f"{result.failed} subjects of the population failed")
            return []

        return run

    def dask_population() -> list:
        with distributed.Client(cluster) as client:
            return population(executor=client.get_executor())()

    load = os.getloadavg()[0]
    figures = {}
    figures["C loop, 1 process"] = native(args.build, args.runs, 1)
    figures["Python, 1 process"] = python_batch(processes(1))
    figures["C loop, 2 processes"] = native(args.build, args.runs, 2)
    figures["Python, 2 processes"] = python_batch(processes(2))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # raised inside Debian's tornado
        cluster = distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
        )
        with cluster:
            figures["Dask, 2 workers"] = python_batch(dask)
            populations = {"Dask population, 2 workers": python_batch(dask_population)}
    populations["population, 1 process"] = python_batch(population(1))
    populations["population, 2 processes"] = python_batch(population(2))

    ceiling = {
        "Python, 1 process": "C loop, 1 process",
        "Python, 2 processes": "C loop, 2 processes",
        "Dask, 2 workers": "C loop, 2 processes",
        "population, 1 process": "C loop, 1 process",
        "population, 2 processes": "C loop, 2 processes",
        "Dask population, 2 workers": "C loop, 2 processes",
    }
    print(f"{args.runs} runs (oral dose 100 mg/kg, Gear, cvb every 0.1 h, 24 h); "
          f"load average {load:.1f} before, {os.getloadavg()[0]:.1f} after")
    print(f"{'':28}{'wall s':>8}{'runs/s':>8}{'cpu s':>8}   / C loop: wall   cpu")
    for name, (wall, cpu, _) in {**figures, **populations}.items():
        line = f"{name:28}{wall:8.2f}{args.runs / wall:8.0f}"
        if name.startswith("Dask"):
            line += f"{'':8}{'':16}{wall / figures[ceiling[name]][0]:5.2f}"
        else:
            line += f"{cpu:8.2f}"
            if name in ceiling:
                c_wall, c_cpu, _ = figures[ceiling[name]]
                line += f"{'':16}{wall / c_wall:5.2f}{cpu / c_cpu:6.2f}"
        print(line)
    dask_ratio = figures["Dask, 2 workers"][0] / figures["Python, 2 processes"][0]
    print(f"Dask, 2 workers / Python, 2 processes (wall): {dask_ratio:.2f}")
    dask_population = (
        populations["Dask population, 2 workers"][0] / populations["population, 2 processes"][0]
    )
    print(f"Dask population / population, 2 processes (wall): {dask_population:.2f}")
    sums = {total for _, _, total in figures.values()}
    if len(sums) != 1:
        sys.exit(f"the batches differ: checksums {sorted(sums)}")


if __name__ == "__main__":
    main()
