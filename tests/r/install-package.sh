#!/bin/sh
# install-package.sh R SOURCE WORK - builds the R package's source tarball in
# WORK and installs it into WORK/library, never into R's own library.
set -eu
r=$1 source=$2 work=$3
mkdir -p "$work"
cd "$work"
rm -rf library tarnsim_*.tar.gz
mkdir library
"$r" CMD build --no-manual "$source"
"$r" CMD INSTALL --library=library tarnsim_*.tar.gz
