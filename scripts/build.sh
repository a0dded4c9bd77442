#!/usr/bin/env bash
# build.sh CONFIG  - configures (once) and builds one of the project's builds:
#   release  optimised product, tests and benchmarks      (build/release)
#   asan     Debug with AddressSanitizer and UBSan        (build/asan)
#   tsan     Debug with ThreadSanitizer, threading tests  (build/tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

config=${1:-release}
case "$config" in
    release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan) args=(-DCMAKE_BUILD_TYPE=Debug -DTARNSIM_SANITIZE=address,undefined) ;;
    tsan) args=(-DCMAKE_BUILD_TYPE=Debug -DTARNSIM_SANITIZE=thread -DTARNSIM_ONLY_THREAD_TESTS=ON) ;;
    *) echo "build.sh: unknown configuration '$config' (release, asan, tsan)" >&2; exit 2 ;;
esac

dir=build/$config
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" -- -j"${TARNSIM_JOBS:-$(nproc)}"
