#!/bin/sh
# The build on processors other than this one, emulated by qemu-x86_64: one
# without AVX2 (Nehalem), where the fastest path must be the scalar one and no
# vector instruction may run outside the dispatched tokenizer, and one with
# AVX2 but no AVX-512 (Haswell), where it must be the AVX2 tokenizer. On each,
# the reader tests run and the tool checks both examples byte for byte.
# Usage: check-processors.sh CORE_TESTS DUMPCHECK EXAMPLES_DIR
# Exits 77 (skipped) when qemu-x86_64 is missing (Debian: qemu-user).
set -eu
core_tests=$1
dumpcheck=$2
examples=$3
command -v qemu-x86_64 >/dev/null || { echo "qemu-x86_64 not found (Debian: qemu-user)"; exit 77; }
# What each processor gets by itself, whatever path the caller's runs chose.
unset DUMPCHECK_READER
for pair in Nehalem:scalar Haswell:avx2; do
    cpu=${pair%%:*}
    path=${pair#*:}
    echo "== $cpu: the fastest path is $path"
    # TCG warns of the model's features it does not emulate (none of them
    # used here); the tests' own verdict is what counts.
    DUMPCHECK_EXPECTED_PATH=$path qemu-x86_64 -cpu "$cpu" "$core_tests" --gtest_brief=1 \
        --gtest_filter='reader_paths.*:paths/vector_path.*:reader.*:cases/reader_test.*' 2>/dev/null
    for example in example example-faulty; do
        status=0
        qemu-x86_64 -cpu "$cpu" "$dumpcheck" F0 "$examples/$example.dump" >"${TMPDIR:-/tmp}/check-processors.$$" 2>/dev/null ||
            status=$?
        cmp "${TMPDIR:-/tmp}/check-processors.$$" "$examples/$example.expected"
        rm -f "${TMPDIR:-/tmp}/check-processors.$$"
        [ "$status" -eq 0 ] || { echo "$cpu: dumpcheck status $status on $example.dump" >&2; exit 1; }
    done
done
echo "both processors get their path, and the tool's output is the same on each"
