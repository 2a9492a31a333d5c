#!/bin/sh
# No form of dump costs more on the fastest path than on the scalar one: for
# each of gen_dump's shapes (among them signed fields, +XX and -YY, which the
# tokenizer cannot cut), the instructions dumpcheck runs (counted by valgrind's
# callgrind, so the same on a loaded machine) with DUMPCHECK_READER=fastest
# are at most 3% above those with DUMPCHECK_READER=scalar. And the other way:
# a dump that turns plain after 2,000 signed lines, and one with a burst of
# 64 signed lines every 1,664, come back to the tokenizer, at most 0.6 times
# the scalar path's cost (a scalar stretch that never hands back, or grows
# at every burst, costs 0.87 to 1).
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
# 2 MB, about 63,000 lines.
"$gen_dump" clean 2000000 1 >"$work/clean-2mb.dump" 2>/dev/null
awk 'NR <= 2000 { gsub(/ /, " +") } { print }' "$work/clean-2mb.dump" >"$work/signed-then-plain.dump"
awk '(NR - 1) % 1664 < 64 { gsub(/ /, " +") } { print }' "$work/clean-2mb.dump" >"$work/signed-bursts.dump"
for shape in clean faulty one-line crlf mixed random ffff-data signed; do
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
for shape in signed-then-plain signed-bursts; do
    fastest=$(instructions fastest "$work/$shape.dump")
    scalar=$(instructions scalar "$work/$shape.dump")
    verdict=ok
    [ "$fastest" -le $((scalar * 6 / 10)) ] || { verdict="stays on the scalar path"; failed=1; }
    echo "$shape: fastest $fastest, scalar $scalar instructions: $verdict"
done
exit $failed
