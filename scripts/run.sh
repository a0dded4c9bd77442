#!/usr/bin/env bash
# Sets everything up and runs the main job: the methanol model with its
# defaults, printed as a table. Extra arguments go to `tarnsim run`.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh
./scripts/build.sh release >&2
exec build/release/tools/tarnsim/tarnsim run "$@"
