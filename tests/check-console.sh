#!/bin/sh
# The Windows program writing to a real console: under a pseudo-terminal
# (script(1)) Wine gives it one, and what it writes with WriteConsoleW reaches
# the terminal as UTF-8, each line ended by the CR LF that the program adds
# (the terminal's own LF-to-CR-LF is turned off). Written to a file while the
# console is there, the same message is in the console's code page; with no
# console at all, in the ANSI code page (the end-to-end tests check that);
# with the console switched to another code page, in that one.
# Usage: check-console.sh WINDOWS_BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dumpcheck-console.XXXXXX")
trap 'rm -rf "$work"' EXIT
name="café_ë_日本_missing.dump"
(cd "$work" && script -qc "stty -onlcr; '$source/cmake/wine-run' '$build/dumpcheck.exe' F0 '$name'" /dev/null \
    </dev/null >"$work/raw")
# The console's own control sequences (cursor shown and hidden) go.
perl -pe 's/\e\[[0-9;?]*[A-Za-z]//g' "$work/raw" >"$work/shown"
printf '%s: No such file or directory\r\n' "$name" >"$work/expected"
if ! cmp -s "$work/shown" "$work/expected"; then
    echo "the console shows:" >&2
    od -c "$work/shown" >&2
    echo "not:" >&2
    od -c "$work/expected" >&2
    exit 1
fi
# With the console there but the message sent to a file, the bytes are in
# the console's code page, 437 under Wine, not the ANSI one (1252): written
# out here by hand, '?' for what 437 lacks.
(cd "$work" && script -qc "'$source/cmake/wine-run' '$build/dumpcheck.exe' F0 '$name' 2>'$work/err'" /dev/null \
    </dev/null >/dev/null)
printf 'caf\202_\211_??_missing.dump: No such file or directory\r\n' >"$work/expected-437"
if ! cmp -s "$work/err" "$work/expected-437"; then
    echo "in a file beside the console:" >&2
    od -c "$work/err" >&2
    echo "not, in code page 437:" >&2
    od -c "$work/expected-437" >&2
    exit 1
fi
# Other code pages the console is switched to (chcp): Japanese 932, where é
# and ë have no character and take their nearest, e, and UTF-8 itself.
cp "$build/dumpcheck.exe" "$work/dumpcheck.exe"
for pair in '932:cafe_e_\223\372\226\173' '65001:caf\303\251_\303\253_\346\227\245\346\234\254'; do
    code_page=${pair%%:*}
    printf "${pair#*:}"'_missing.dump: No such file or directory\r\n' >"$work/expected-$code_page"
    rm -f "$work/err"
    (cd "$work" && script -qc "'$source/cmake/wine-run' cmd /c 'chcp $code_page >nul & dumpcheck.exe F0 $name 2>err'" \
        /dev/null </dev/null >/dev/null)
    if ! cmp -s "$work/err" "$work/expected-$code_page"; then
        echo "in a file beside the console, code page $code_page:" >&2
        od -c "$work/err" >&2
        echo "not:" >&2
        od -c "$work/expected-$code_page" >&2
        exit 1
    fi
done
echo "the console shows the message as typed, with CR LF; beside it, a file gets the console's code page (437, 932, 65001)"
