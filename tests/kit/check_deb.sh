#!/usr/bin/env bash
# check_deb.sh BUILD OUT - packages the build with `cpack -G DEB` and checks
# that the package carries the kit and names what building a model needs.
set -euo pipefail
build=$1 out=$2

rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/tarnsim_*.deb)
contents=$(dpkg-deb -c "$deb")
for path in bin/tarnsim include/tarnsim/TarnSimAPI.h include/tarnsim/TarnSimRuntimeAPI.h \
    include/tarnsim/TarnSimDosing.h include/tarnsim/TarnSimModelKit.h \
    lib/libtarnsim.so lib/libtarnsim_runtime.a lib/libtarnsim_odepack.a \
    lib/cmake/tarnsim/tarnsimConfig.cmake lib/cmake/tarnsim/TarnsimModel.cmake \
    lib/pkgconfig/tarnsim.pc; do
    grep -q "/usr/$path\$" <<<"$contents" || { echo "the package lacks /usr/$path" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for package in libsundials-dev libblas-dev gfortran; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || { echo "Depends lacks $package: $depends" >&2; exit 1; }
done
echo "$deb: the kit, depending on $depends"
