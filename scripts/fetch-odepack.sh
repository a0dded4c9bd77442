#!/usr/bin/env bash
# fetch-odepack.sh [DEST]  - puts the ODEPACK Fortran sources that the build
# compiles (opkdmain.f, opkda1.f, dlinpk.f) into DEST/src (default:
# build/deps/odepack). They come from Debian's r-cran-desolve source package.
#
# The machine's apt configuration is left alone: the source index is fetched
# into a private lists directory through a private deb-src list whose URI and
# suite are those of the machine's own Debian archive entry. Idempotent: when
# the sources are already there, nothing is downloaded.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
dest=$(realpath -m "${1:-$repo/build/deps/odepack}")
package=r-cran-desolve
files=(opkdmain.f opkda1.f dlinpk.f)

have_sources() {
    local f
    for f in "${files[@]}"; do
        [ -s "$dest/src/$f" ] || return 1
    done
}

if have_sources; then
    echo "fetch-odepack: sources already in $dest" >&2
    exit 0
fi

# The archive entry of the machine's own release (suite = its codename),
# falling back to the first configured entry that carries "main".
archive_entry() {
    local codename=""
    if [ -r /etc/os-release ]; then
        codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    fi
    local format='$(REPO_URI) $(RELEASE)'
    local entry=""
    if [ -n "$codename" ]; then
        entry=$(apt-get indextargets --format "$format" "Identifier: Packages" \
                    "Component: main" "Release: $codename" | head -n1)
    fi
    if [ -z "$entry" ]; then
        entry=$(apt-get indextargets --format "$format" "Identifier: Packages" \
                    "Component: main" | head -n1)
    fi
    echo "$entry"
}

read -r uri suite <<<"$(archive_entry)" || true
if [ -z "${uri:-}" ] || [ -z "${suite:-}" ]; then
    echo "fetch-odepack: no Debian archive entry with component main in the apt sources" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt drops to its own user for downloads; let it write into the private dirs.
chmod 755 "$work"
mkdir -p "$work/lists/partial" "$work/download"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt "$work/lists" "$work/download"
fi

signed_by=""
if [ -r /usr/share/keyrings/debian-archive-keyring.gpg ]; then
    signed_by="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
fi
echo "deb-src ${signed_by}${uri} ${suite} main" >"$work/sources.list"

apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache="
)

echo "fetch-odepack: fetching $package sources from $uri $suite" >&2
apt-get "${apt_opts[@]}" -qq update
(cd "$work/download" && apt-get "${apt_opts[@]}" -qq source --download-only "$package")

dsc=$(find "$work/download" -maxdepth 1 -name "${package}_*.dsc" | head -n1)
if [ -z "$dsc" ]; then
    echo "fetch-odepack: apt-get source delivered no .dsc for $package" >&2
    exit 1
fi
# apt-get has checked the files against the signed index; the .dsc's own
# signature cannot be checked without the uploader's key.
dpkg-source --no-check -x "$dsc" "$work/unpacked" >/dev/null

# Copy into a fresh folder first, so that DEST never holds a partial set.
staging="$work/staging"
mkdir -p "$staging/src"
for f in "${files[@]}"; do
    cp "$work/unpacked/src/$f" "$staging/src/$f"
done
basename "$dsc" .dsc >"$staging/SOURCE"
if [ -r "$work/unpacked/debian/copyright" ]; then
    cp "$work/unpacked/debian/copyright" "$staging/copyright"
fi

mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$staging" "$dest"
echo "fetch-odepack: sources of $(cat "$dest/SOURCE") in $dest" >&2
