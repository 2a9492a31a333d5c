#!/bin/sh
# No form of dump costs more on the fastest path than on the scalar one: for
# each of gen_dump's shapes, and a dump of signed fields, which the tokenizer
# cannot cut, the instructions dumpcheck runs (counted by valgrind's
# callgrind, so the same on a loaded machine) with DUMPCHECK_READER=fastest
# are at most 3% above those with DUMPCHECK_READER=scalar.
# Usage: check-path-costs.sh DUMPCHECK GEN_DUMP
# Exits 77 (skipped) when valgrind is missing.
set -eu
dumpcheck=$1
gen_dump=$2
command -v valgrind >/dev/null || { echo "valgrind not found"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/dumpcheck-costs.XXXXXX")
trap 'rm -rf "$work"' EXIT
instructions() {
    DUMPCHECK_READER=$1 valgrind --tool=callgrind --callgrind-out-file=/dev/null "$dumpcheck" 0 "$2" 2>&1 >/dev/null |
        sed -n 's/.*I *refs: *//p' | tr -d ,
}
"$gen_dump" clean 1000000 1 >"$work/clean.dump" 2>/dev/null
sed 's/ / +/g' "$work/clean.dump" >"$work/signed.dump"
for shape in clean faulty one-line crlf mixed random ffff-data; do
    "$gen_dump" "$shape" 1000000 1 >"$work/$shape.dump" 2>/dev/null
done
failed=0
for shape in clean faulty one-line crlf mixed random ffff-data signed; do
    fastest=$(instructions fastest "$work/$shape.dump")
    scalar=$(instructions scalar "$work/$shape.dump")
    verdict=ok
    [ "$fastest" -le $((scalar + scalar * 3 / 100)) ] || { verdict="costs more"; failed=1; }
    echo "$shape: fastest $fastest, scalar $scalar instructions: $verdict"
done
exit $failed
