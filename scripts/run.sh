#!/usr/bin/env bash
# Sets everything up and runs the main job: the methanol model with its
# defaults, printed as a table. Extra arguments go to `tarnsim run`.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh
# Only what the run needs: the command-line host and the model library it
# loads, not the tests and benchmarks (scripts/test.sh builds those).
./scripts/build.sh release tarnsim_cli tarnsim >&2
exec build/release/tools/tarnsim/tarnsim run "$@"
