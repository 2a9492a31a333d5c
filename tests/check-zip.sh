#!/bin/sh
# The Windows download as a user gets it: makes the zip (cpack -G ZIP) in the
# Windows build, unpacks it into a fresh directory, runs dumpcheck.exe there
# under Wine on both examples and compares what it prints with the expected
# files beside them, byte for byte; and checks that the HTML manual page
# parses and holds every section of the manual page.
# With PAGE, the page built apart, the zip must hold it, byte for byte.
# Usage: check-zip.sh WINDOWS_BUILD_DIR SOURCE_DIR [PAGE]
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$(sed -n 's/^project(dumpcheck VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
zip=$build/dumpcheck-$version-win32.zip
(cd "$build" && rm -f "$zip" && cpack -G ZIP >/dev/null)
test -f "$zip"
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/dumpcheck-zip.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && unzip -q "$zip")
dir=$unpacked/dumpcheck-$version-win32
for name in dumpcheck.exe dumpcheck-explain.exe README.txt LICENSE.txt dumpcheck.html dumpcheck-explain.html \
    example.dump example-faulty.dump example.expected example-faulty.expected listing.dump; do
    test -f "$dir/$name" || { echo "the zip lacks $name" >&2; exit 1; }
done
if [ -n "${3:-}" ]; then
    cmp "$3" "$dir/dumpcheck-page.html" || { echo "the zip lacks the page, or holds another" >&2; exit 1; }
fi
# CR LF text, as Windows editors expect it.
grep -q "$(printf '\r')\$" "$dir/README.txt" || { echo "README.txt has no CR LF line ends" >&2; exit 1; }
for example in example example-faulty; do
    (cd "$dir" && "$source/cmake/wine-run" dumpcheck.exe F0 "$example.dump" >"$unpacked/$example.out")
    cmp "$unpacked/$example.out" "$dir/$example.expected"
done
# The explainer: the listing is clean, and the faulty example's slip named.
(cd "$dir" && "$source/cmake/wine-run" dumpcheck-explain.exe E0 listing.dump >"$unpacked/listing.out")
test ! -s "$unpacked/listing.out" || { echo "dumpcheck-explain.exe finds slips in listing.dump" >&2; exit 1; }
status=0
(cd "$dir" && "$source/cmake/wine-run" dumpcheck-explain.exe F0 example-faulty.dump >"$unpacked/slip.out") || status=$?
[ "$status" -eq 1 ] || { echo "dumpcheck-explain.exe: status $status on example-faulty.dump" >&2; exit 1; }
grep -q '^example-faulty.dump:2:6: slip: record 00F8 ' "$unpacked/slip.out" ||
    { echo "dumpcheck-explain.exe names no slip in example-faulty.dump" >&2; exit 1; }
# The manual pages in HTML: well-formed, and every section there.
for page in dumpcheck dumpcheck-explain; do
    xmllint --noout "$dir/$page.html"
    sed -n 's/^\.SH "*\([^"]*\)"*$/\1/p' "$source/doc/$page.1" | while read -r section; do
        id=$(echo "$section" | tr ' ' _)
        grep -q "<h1 class=\"Sh\" id=\"$id\"" "$dir/$page.html" ||
            { echo "$page.html lacks the section $section" >&2; exit 1; }
    done
done
echo "the zip unpacks, its programs give the expected output, and its manual pages are whole"
