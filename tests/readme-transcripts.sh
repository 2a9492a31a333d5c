#!/bin/sh
# Runs every shell transcript that README.md marks with <!-- transcript -->
# in a scratch directory holding the example dumps, with the built dumpcheck
# first on PATH, and compares what each command prints (standard output, then
# standard error) with the lines shown under it.
# Usage: readme-transcripts.sh README BUILD_DIR EXAMPLES_DIR
set -eu
readme=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dumpcheck-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$3"/*.dump "$work"/
mkdir "$work/.t"
# Each command goes to N.cmd, the lines under it to N.expected.
awk -v dir="$work/.t" '
    /^<!-- transcript -->$/ { marked = 1; next }
    marked && /^$/ && !inside { next }
    marked && /^    / {
        inside = 1
        line = substr($0, 5)
        if (line ~ /^\$ /) { n++; print substr(line, 3) > (dir "/" n ".cmd"); printf "" > (dir "/" n ".expected") }
        else print line > (dir "/" n ".expected")
        next
    }
    { marked = 0; inside = 0 }
    END { print n > (dir "/count") }
' "$readme"
count=$(cat "$work/.t/count")
[ "$count" -gt 0 ] || { echo "no transcripts in $readme" >&2; exit 1; }
failed=0
i=1
while [ "$i" -le "$count" ]; do
    command=$(cat "$work/.t/$i.cmd")
    (cd "$work" && PATH="$build:$PATH" sh -c "$command" >"$work/.t/$i.out" 2>"$work/.t/$i.err") || true
    cat "$work/.t/$i.out" "$work/.t/$i.err" >"$work/.t/$i.actual"
    if ! cmp -s "$work/.t/$i.actual" "$work/.t/$i.expected"; then
        echo "README transcript: \$ $command" >&2
        diff "$work/.t/$i.expected" "$work/.t/$i.actual" >&2 || true
        failed=$((failed + 1))
    fi
    i=$((i + 1))
done
echo "$count commands, $failed differ"
[ "$failed" -eq 0 ]
