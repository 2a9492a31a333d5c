#!/bin/sh
# The release is reproducible: scripts/release, run twice on a clone of this
# commit, each time building afresh, gives byte-identical downloads (the zip,
# the page, the Debian package, the source archive) and SHA256SUMS; and the
# downloads hold what they must, the package lintian-clean.
# Usage: check-release.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dumpcheck-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q "$source" "$work/src"
version=$(sh "$work/src/scripts/version")
for run in 1 2; do
    sh "$work/src/scripts/release" "$work/dist$run" >"$work/release$run.log" 2>&1 ||
        { cat "$work/release$run.log" >&2; exit 1; }
done
names="SHA256SUMS dumpcheck-$version-win32.zip dumpcheck-$version.html dumpcheck-$version.tar.gz dumpcheck_${version}_amd64.deb"
# shellcheck disable=SC2086
[ "$(cd "$work/dist1" && ls | sort)" = "$(printf '%s\n' $names | sort)" ] ||
    { echo "dist holds: $(ls "$work/dist1")" >&2; exit 1; }
for name in $names; do
    cmp "$work/dist1/$name" "$work/dist2/$name" || { echo "$name differs between two runs" >&2; exit 1; }
done
(cd "$work/dist1" && sha256sum -c --quiet SHA256SUMS)
unzip -l "$work/dist1/dumpcheck-$version-win32.zip" | grep " dumpcheck-$version-win32/dumpcheck-page.html$" >/dev/null
dpkg-deb --contents "$work/dist1/dumpcheck_${version}_amd64.deb" | grep ' ./usr/share/dumpcheck/dumpcheck.html$' >/dev/null
dpkg-deb --contents "$work/dist1/dumpcheck_${version}_amd64.deb" | grep ' ./usr/bin/dumpcheck-explain$' >/dev/null
lintian --fail-on error,warning "$work/dist1/dumpcheck_${version}_amd64.deb" >/dev/null 2>&1 ||
    { echo "the released package is not lintian-clean" >&2; exit 1; }
tar tzf "$work/dist1/dumpcheck-$version.tar.gz" | grep "^dumpcheck-$version/NEWS$" >/dev/null
echo "two releases of $(git -C "$source" rev-parse --short HEAD) are byte for byte the same:"
cat "$work/dist1/SHA256SUMS"
