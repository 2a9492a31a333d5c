#!/bin/sh
# The Windows download as a user gets it: makes the zip (cpack -G ZIP) in the
# Windows build, unpacks it into a fresh directory, runs dumpcheck.exe there
# under Wine on both examples and compares what it prints with the expected
# files beside them, byte for byte; and checks that the HTML manual page
# parses and holds every section of the manual page.
# Usage: check-zip.sh WINDOWS_BUILD_DIR SOURCE_DIR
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
for name in dumpcheck.exe README.txt LICENSE.txt dumpcheck.html example.dump example-faulty.dump \
    example.expected example-faulty.expected; do
    test -f "$dir/$name" || { echo "the zip lacks $name" >&2; exit 1; }
done
# CR LF text, as Windows editors expect it.
grep -q "$(printf '\r')\$" "$dir/README.txt" || { echo "README.txt has no CR LF line ends" >&2; exit 1; }
for example in example example-faulty; do
    (cd "$dir" && "$source/cmake/wine-run" dumpcheck.exe F0 "$example.dump" >"$unpacked/$example.out")
    cmp "$unpacked/$example.out" "$dir/$example.expected"
done
# The manual page in HTML: well-formed, and every section there.
xmllint --noout "$dir/dumpcheck.html"
sed -n 's/^\.SH "*\([^"]*\)"*$/\1/p' "$source/doc/dumpcheck.1" | while read -r section; do
    id=$(echo "$section" | tr ' ' _)
    grep -q "<h1 class=\"Sh\" id=\"$id\"" "$dir/dumpcheck.html" ||
        { echo "dumpcheck.html lacks the section $section" >&2; exit 1; }
done
echo "the zip unpacks and its program gives the expected output of both examples"
