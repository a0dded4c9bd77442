#!/usr/bin/env bash
# fuzz.sh [SECONDS] [libFuzzer options...]
#   A longer run of the host-call fuzzer than the test command's (default one
#   hour), at the lowest priority and as a single job. It starts from the
#   repository's seeds and regression inputs plus what earlier runs kept in
#   build/fuzz/long/corpus; findings go to build/fuzz/long/artifacts, and
#   inputs that the harness's watchdog had to stop to build/fuzz/long/overtime
#   for review. The run ends with its statistics
#   (stat::number_of_executed_units).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-3600}
if [ $# -gt 0 ]; then shift; fi

./scripts/setup-deps.sh
./scripts/build.sh fuzz >&2

work=build/fuzz/long
mkdir -p "$work/corpus" "$work/artifacts" "$work/overtime"
export TARNSIM_FUZZ_OVERTIME_DIR=$work/overtime
exec nice -n 19 build/fuzz/tests/fuzz/tarnsim_fuzz -max_total_time="$seconds" -timeout=60 \
    -rss_limit_mb=4096 -max_len=2048 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$@" \
    "$work/corpus" tests/fuzz/corpus tests/fuzz/regressions
