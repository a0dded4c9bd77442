#!/usr/bin/env bash
# Installs what building and testing tarnsim needs. Idempotent: packages that
# are already present are not touched, and apt runs only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build gfortran
    libsundials-dev libblas-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    dpkg-dev pkgconf
    python3 python3-venv python3-pytest python3-setuptools python3-wheel python3-tables
    python3-numpy python3-pandas python3-distributed python3-matplotlib python3-tqdm
    python3-scipy
    r-base-core r-base-dev r-cran-testthat
    clang clang-format libclang-rt-14-dev valgrind
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup-deps: installing ${missing[*]}" >&2
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

"$(dirname "$0")/fetch-odepack.sh"
