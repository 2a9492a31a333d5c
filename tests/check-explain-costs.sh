#!/bin/sh
# The explainer's cost against the tool's own, in instructions (callgrind),
# on dumps of 1 MB and 2 MB: on a clean dump about what the tool costs (the
# tool reads past blocks laid out alike whole, where the explainer's run
# follows each address to see that it follows on);
# on a clean dump with an offset that does not match its first address, the
# tool's runs with both offsets, and each report line's finding (with offset
# 100 a report line for most records); on a dump whose every record is
# faulty, the whole analysis, whose findings each cost more than a report
# line; on a clean dump with one slip near its end, the fast run, and the
# analysis of the last blocks only; on one record line typed over and over,
# the analysis up to where it gives up. The cost grows with the dump and no
# faster.
# Usage: sh tests/check-explain-costs.sh DUMPCHECK DUMPCHECK_EXPLAIN GEN_DUMP
set -eu
command -v valgrind >/dev/null 2>&1 || { echo "valgrind is not installed: skipped"; exit 77; }
tool=$1
explain=$2
gen_dump=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$work/log" || true
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}
failed=0
# shape offset budget: the explainer at most budget/10 times the tool.
for size in 1000000 2000000; do
    "$gen_dump" clean $size 1 >"$work/clean.dump"
    "$gen_dump" faulty $size 1 >"$work/faulty.dump"
    # A digit of a record 100 lines from the end typed wrong.
    slip_at=$(($(wc -l <"$work/clean.dump") - 100))
    awk -v at=$slip_at 'NR == at && NF == 10 { $3 = ($3 ~ /^0/ ? "1" : "0") substr($3, 2) } { print }' \
        "$work/clean.dump" >"$work/late-slip.dump"
    # One record line over and over: every record after the first a copy,
    # which the analysis gives up naming early.
    awk -v lines=$((size / 32)) 'BEGIN { for (n = 0; n < lines; ++n) print "0000 00 00 00 00 00 00 00 00 00" }' \
        >"$work/same.dump"
    for run in "clean 0 20" "clean -8 50" "clean 100 48" "faulty 0 65" "late-slip 0 30" "same 0 150"; do
        set -- $run
        t=$(instructions "$tool" "$2" "$work/$1.dump")
        e=$(instructions "$explain" "$2" "$work/$1.dump")
        ratio=$((e * 10 / t))
        verdict=ok
        if [ "$ratio" -gt "$3" ]; then verdict="OVER $(($3 / 10)).$(($3 % 10))x"; failed=1; fi
        echo "$1 $size bytes, offset $2: tool $t, explainer $e ($((ratio / 10)).$((ratio % 10))x) $verdict"
    done
done
exit $failed
