#!/usr/bin/env bash
# build_with_pkgconfig.sh PREFIX EXAMPLE OUT - builds the example model with
# nothing but the kit's pkg-config flags: a model library, and the checking
# host with the model built in.
set -euo pipefail
prefix=$1 example=$2 out=$3

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs tarnsim)
rm -rf "$out" && mkdir -p "$out"
cc -shared -fPIC -o "$out/libonecompartment.so" "$example/OneCompartment.c" $flags
cc -o "$out/check_onecompartment" "$example/check_onecompartment.c" \
    "$example/OneCompartment.c" $flags -lm
