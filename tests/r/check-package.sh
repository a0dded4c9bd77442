#!/bin/sh
# check-package.sh R WORK - R CMD check of the tarball install-package.sh
# built in WORK; any ERROR or WARNING fails (NOTEs do not).
set -eu
r=$1 work=$2
cd "$work"
rm -rf check
mkdir check
status=0
"$r" CMD check --no-manual --output=check tarnsim_*.tar.gz || status=$?
log=check/tarnsim.Rcheck/00check.log
if [ "$status" -ne 0 ] || grep -q '^Status:.*\(ERROR\|WARNING\)' "$log"; then
    echo "check-package: R CMD check reported errors or warnings (above)" >&2
    exit 1
fi
