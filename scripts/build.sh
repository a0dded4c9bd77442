#!/usr/bin/env bash
# build.sh CONFIG [TARGET...]  - configures (once) and builds one of the
# project's builds, all of it or only the targets named:
#   release  optimised product, tests and benchmarks      (build/release)
#   asan     Debug with AddressSanitizer and UBSan        (build/asan)
#   tsan     Debug with ThreadSanitizer, threading tests  (build/tsan)
#   fuzz     clang, libFuzzer with ASan and UBSan, the fuzz test only (build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

config=${1:-release}
targets=("${@:2}")
case "$config" in
    release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan) args=(-DCMAKE_BUILD_TYPE=Debug -DTARNSIM_SANITIZE=address,undefined) ;;
    tsan) args=(-DCMAKE_BUILD_TYPE=Debug -DTARNSIM_SANITIZE=thread -DTARNSIM_ONLY_THREAD_TESTS=ON) ;;
    # -O1 for C and C++ keeps the fuzzer quick (Fortran stays unoptimised),
    # and so does not tracing the numerical code's comparisons.
    fuzz) fuzzflags="-O1 -g -fno-sanitize-coverage=trace-cmp"
          args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
                "-DCMAKE_C_FLAGS_DEBUG=$fuzzflags" "-DCMAKE_CXX_FLAGS_DEBUG=$fuzzflags"
                -DTARNSIM_SANITIZE=fuzzer-no-link,address,undefined -DTARNSIM_FUZZ=ON) ;;
    *) echo "build.sh: unknown configuration '$config' (release, asan, tsan, fuzz)" >&2; exit 2 ;;
esac

dir=build/$config
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" ${targets[@]+--target "${targets[@]}"} -- -j"${TARNSIM_JOBS:-$(nproc)}"
