#!/bin/sh
# make-reference.sh BUILD OUT COUNT: writes COUNT random dumps into OUT with
# what the dumpcheck of BUILD makes of each, for another build to match.
# OUT/manifest has a line "NAME OFFSET STATUS" per dump; NAME.out and
# NAME.err hold its standard output and standard error.
set -eu
build=$1 out=$2 count=$3
rm -rf "$out"
mkdir -p "$out"
cd "$out"
seed=1
while [ "$seed" -le "$count" ]; do
    offset=$("$build/gen_dump" random $(( (seed * 397) % 6000 )) "$seed" 2>&1 >"$seed.dump" | sed 's/^offset //')
    status=0
    "$build/dumpcheck" "$offset" "$seed.dump" >"$seed.out" 2>"$seed.err" || status=$?
    echo "$seed $offset $status" >>manifest
    seed=$((seed + 1))
done
