"""Calibration of two methanol parameters from synthetic data, timed.

    /usr/bin/python3 bench/methanol_calibration.py [--processes N] [--seed S] [--build DIR]

after ./scripts/build.sh release. The data: venous blood concentration cvb
every 0.5 h for 24 h after oral doses of 10, 100 and 1000 mg/kg, from runs at
tight tolerances with the model's vmaxc and km, times 10 % log-normal noise
(seeded). tarnsim.fit estimates vmaxc and km from twice and half their values
with the log error model. Prints the wall time, the runs, and each estimate
with its standard error and its distance from the truth in standard errors.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[1]
DOSES = [10.0, 100.0, 1000.0]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--processes", type=int, default=2)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--build", default=str(REPOSITORY / "build" / "release"))
    arguments = parser.parse_args()
    os.environ.setdefault(
        "TARNSIM_LIBRARY", str(Path(arguments.build) / "models" / "methanol" / "libtarnsim.so")
    )
    sys.path.insert(0, str(REPOSITORY / "python"))
    import numpy
    import pandas

    import tarnsim

    with tarnsim.Model() as model:
        true = {name: float(model[name]) for name in ("vmaxc", "km")}
    batch = tarnsim.run_many([{"dose": d} for d in DOSES], processes=arguments.processes,
                             until=24, outputs=["cvb"], every=0.5, relative_error=1e-10,
                             absolute_error=1e-12, progress=False)
    data = batch.to_pandas().rename(columns={"run": "experiment"})
    data = data[data["time"] > 0][["experiment", "time", "cvb"]].reset_index(drop=True)
    rng = numpy.random.default_rng(arguments.seed)
    data["cvb"] *= numpy.exp(rng.normal(0.0, 0.1, len(data)))
    experiments = pandas.DataFrame({"experiment": range(len(DOSES)), "dose": DOSES})

    start = time.perf_counter()
    result = tarnsim.fit(data, {name: value * (2.0 if name == "vmaxc" else 0.5)
                                for name, value in true.items()},
                         experiments=experiments, error="log", processes=arguments.processes)
    wall = time.perf_counter() - start
    print(f"fit of {len(data)} points on {arguments.processes} processes: {wall:.2f} s, "
          f"{result.runs} runs")
    for name, value in true.items():
        estimate, error = result.estimates[name], result.standard_errors[name]
        print(f"{name}: {estimate:.6g} ± {error:.3g} (true {value:g}, "
              f"{abs(estimate - value) / error:.2f} standard errors off)")


if __name__ == "__main__":
    main()
