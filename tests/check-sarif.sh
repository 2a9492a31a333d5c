#!/bin/sh
# The explainer's SARIF logs, held to the SARIF 2.1.0 schema and rules by
# Microsoft's SARIF multitool (from the npm registry, pinned): a clean
# listing, listings with each kind of slip, a wrong offset among them, the
# first record left out, and a wrong offset alone.
# Usage: sh tests/check-sarif.sh BUILD_DIR
set -eu
build=$1
tool_dir=$build/sarif-multitool
if [ ! -x "$tool_dir/node_modules/.bin/sarif-multitool-linux" ]; then
    mkdir -p "$tool_dir"
    npm install --silent --no-audit --no-fund --prefix "$tool_dir" @microsoft/sarif-multitool-linux@5.7.0 >/dev/null
fi
# The program itself, not the package's wrapper, which hands its own path to
# a shell unquoted and so fails in a folder whose name has a space.
multitool=$tool_dir/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool
chmod +x "$multitool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
listing=examples/listing.dump
sed '2s/ 7E / 7F /' $listing > "$work/value.dump"
sed '3d' $listing > "$work/line.dump"
sed '2s/ 7E / /' $listing > "$work/field.dump"
sed '2s/ 7E / 7E 7E /' $listing > "$work/doubled.dump"
sed '5d' $listing > "$work/sum.dump"
sed '2p' $listing > "$work/twice.dump"
sed '$s/FFFF/FFF/' $listing > "$work/closing.dump"
# The first record left out: its block sum's finding offers it from the print.
sed '1d' $listing > "$work/first.dump"
"$build/dumpcheck-explain" --format=sarif E0 $listing > "$work/clean.sarif"
for f in value line field doubled sum twice closing; do
    "$build/dumpcheck-explain" --format=sarif E0 "$work/$f.dump" > "$work/$f.sarif" || [ $? = 1 ]
done
"$build/dumpcheck-explain" --format=sarif 10E0 "$work/value.dump" > "$work/offset.sarif" || [ $? = 1 ]
"$build/dumpcheck-explain" --format=sarif E8 "$work/first.dump" > "$work/first.sarif" || [ $? = 1 ]
# A wrong offset alone, which the tool's own runs settle.
"$build/dumpcheck-explain" --format=sarif E8 $listing > "$work/offset-alone.sarif" || [ $? = 1 ]
out=$("$multitool" validate "$work"/*.sarif 2>&1) || {
    echo "$out"
    exit 1
}
if echo "$out" | grep -q ': error '; then
    echo "$out"
    exit 1
fi
echo "$out" | tail -n 2
