#!/usr/bin/env bash
# Sets everything up and runs every test: the Release build, the Debug build
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the threading
# tests under ThreadSanitizer, and a bounded run of the host-call fuzzer,
# as one CTest run.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh
for config in release asan tsan fuzz; do
    echo "== building $config" >&2
    ./scripts/build.sh "$config" >&2
done

# One CTest run over the four builds, so that its summary covers them all.
cat > build/CTestTestfile.cmake <<'CTEST'
subdirs("release" "asan" "tsan" "fuzz")
CTEST
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
exec ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
