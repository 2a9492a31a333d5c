#!/bin/sh
# The release is reproducible: scripts/release, run twice on a clone of this
# commit, each time building afresh, gives byte-identical downloads (the zip,
# the page, the Debian package, the source archive) and SHA256SUMS; and the
# downloads hold what they must, the package lintian-clean, hardened and
# with the notices of everything bundled; scripts/windows-zip alone makes
# the same bytes twice.
# Usage: check-release.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dumpcheck-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q "$source" "$work/src"
# The second run from a clone in a folder with a non-ASCII name.
git clone -q "$source" "$work/józef src"
version=$(sh "$work/src/scripts/version")
# A folder that holds anything else is refused, and the file survives.
mkdir "$work/dist1"
echo thesis >"$work/dist1/thesis.txt"
if sh "$work/src/scripts/release" "$work/dist1" >"$work/refused.log" 2>&1; then
    echo "release wrote into a folder that holds another file" >&2
    exit 1
fi
grep -q "holds $work/dist1/thesis.txt" "$work/refused.log" || { cat "$work/refused.log" >&2; exit 1; }
[ "$(cat "$work/dist1/thesis.txt")" = thesis ] || { echo "the unrelated file is gone" >&2; exit 1; }
rm "$work/dist1/thesis.txt"
clone1=$work/src
clone2="$work/józef src"
for run in 1 2; do
    eval "clone=\$clone$run"
    sh "$clone/scripts/release" "$work/dist$run" >"$work/release$run.log" 2>&1 ||
        { cat "$work/release$run.log" >&2; exit 1; }
done
# Run again into the same folder, a release's own files are replaced.
sh "$work/src/scripts/release" "$work/dist1" >"$work/release3.log" 2>&1 || { cat "$work/release3.log" >&2; exit 1; }
names="SHA256SUMS dumpcheck-$version-win32.zip dumpcheck-$version.html dumpcheck-$version.tar.gz dumpcheck_${version}_amd64.deb"
# shellcheck disable=SC2086
[ "$(cd "$work/dist1" && ls | sort)" = "$(printf '%s\n' $names | sort)" ] ||
    { echo "dist holds: $(ls "$work/dist1")" >&2; exit 1; }
for name in $names; do
    cmp "$work/dist1/$name" "$work/dist2/$name" || { echo "$name differs between two runs" >&2; exit 1; }
done
(cd "$work/dist1" && sha256sum -c --quiet SHA256SUMS)
# scripts/windows-zip alone is reproducible too: run twice on the release's
# Windows build, a second apart, with no SOURCE_DATE_EPOCH given, the same
# bytes, and no owner ids stored.
win32=$work/src/build-release/win32
(unset SOURCE_DATE_EPOCH && sh "$work/src/scripts/windows-zip" "$win32" "$work/alone1.zip")
sleep 1
(unset SOURCE_DATE_EPOCH && sh "$work/src/scripts/windows-zip" "$win32" "$work/alone2.zip")
cmp "$work/alone1.zip" "$work/alone2.zip" || { echo "scripts/windows-zip made other bytes the second time" >&2; exit 1; }
if zipinfo -v "$work/alone1.zip" | grep -q 'UID/GID'; then
    echo "the zip stores its maker's uid and gid" >&2
    exit 1
fi
unzip -l "$work/dist1/dumpcheck-$version-win32.zip" | grep " dumpcheck-$version-win32/dumpcheck-page.html$" >/dev/null
dpkg-deb --contents "$work/dist1/dumpcheck_${version}_amd64.deb" | grep ' ./usr/share/dumpcheck/dumpcheck.html$' >/dev/null
dpkg-deb --contents "$work/dist1/dumpcheck_${version}_amd64.deb" | grep ' ./usr/bin/dumpcheck-explain$' >/dev/null
# The package says what it holds and where: the examples its manual pages
# use, the page in its description.
deb=$work/dist1/dumpcheck_${version}_amd64.deb
for example in example.dump example-faulty.dump listing.dump out-of-step.dump typing-slip.dump; do
    dpkg-deb --contents "$deb" | grep " ./usr/share/doc/dumpcheck/examples/$example$" >/dev/null ||
        { echo "the package lacks the example $example" >&2; exit 1; }
done
dpkg-deb -f "$deb" Description | grep -q '/usr/share/dumpcheck/dumpcheck.html' ||
    { echo "the package's description does not name the page" >&2; exit 1; }
lintian --fail-on error,warning "$work/dist1/dumpcheck_${version}_amd64.deb" >/dev/null 2>&1 ||
    { echo "the released package is not lintian-clean" >&2; exit 1; }
# Built as the plain build is, hardened: libstdc++ linked in, yet no newer
# glibc than the system's libstdc++ would need; none of lintian's hardening
# tags.
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in
*libstdc++*) echo "the package's programs link the system's libstdc++: $depends" >&2; exit 1 ;;
"libc6 (>= 2.34), libgcc-s1 (>= "*) ;;
*) echo "the package's Depends are not the plain build's: $depends" >&2; exit 1 ;;
esac
if lintian --pedantic --info "$deb" 2>&1 | grep 'hardening-'; then
    echo "the package's programs are not hardened" >&2
    exit 1
fi
# The notices of every bundled part: in the package's copyright file a
# stanza for each, in the zip's LICENSE.txt its text, beside the programs'
# runtime (winpthreads, the GCC runtime library exception).
dpkg-deb --fsys-tarfile "$deb" | tar xO ./usr/share/doc/dumpcheck/copyright >"$work/copyright"
unzip -p "$work/dist1/dumpcheck-$version-win32.zip" "dumpcheck-$version-win32/LICENSE.txt" | tr -d '\r' >"$work/LICENSE.txt"
for part in @codemirror/state @codemirror/view @codemirror/lint @lezer/common style-mod w3c-keyname; do
    grep -q "^Comment: $part [0-9.]*, bundled into the page$" "$work/copyright" ||
        { echo "the package's copyright file has no stanza for $part" >&2; exit 1; }
    grep -q "^$part [0-9.]*:$" "$work/LICENSE.txt" || { echo "the zip's LICENSE.txt lacks $part" >&2; exit 1; }
done
for notice in "Copyright (c) 2011-2016 mingw-w64 project" "GCC RUNTIME LIBRARY EXCEPTION" "The Emscripten Authors"; do
    grep -q "$notice" "$work/LICENSE.txt" || { echo "the zip's LICENSE.txt lacks: $notice" >&2; exit 1; }
done
grep -q "The Emscripten Authors" "$work/copyright" || { echo "the copyright file lacks Emscripten" >&2; exit 1; }
tar tzf "$work/dist1/dumpcheck-$version.tar.gz" | grep "^dumpcheck-$version/NEWS$" >/dev/null
# The source archive's members are writable by their owner alone.
if tar tvzf "$work/dist1/dumpcheck-$version.tar.gz" | grep -q '^.....w'; then
    echo "the source archive holds group-writable members" >&2
    exit 1
fi
echo "two releases of $(git -C "$source" rev-parse --short HEAD) are byte for byte the same:"
cat "$work/dist1/SHA256SUMS"
