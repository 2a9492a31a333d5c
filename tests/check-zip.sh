#!/bin/sh
# The Windows download as a user gets it: makes the zip (scripts/windows-zip) in the
# Windows build and unpacks it into a fresh directory. It must hold exactly
# the files the README lists, its text files with CR LF line ends, README.txt
# in ASCII alone; every Command Prompt example in README.txt must print what
# it shows, run under Wine's cmd in the unpacked folder (the PowerShell ones
# stay untested: Wine has no PowerShell); both programs must give the expected
# output on the examples and carry their version resource and manifest; and
# the HTML manual pages must parse, hold every section, and look right in
# Chromium, where the web tests' packages are installed (screenshots kept in
# WINDOWS_BUILD_DIR/manual-screenshots).
# With PAGE, the page built apart, the zip must hold it, byte for byte.
# Usage: check-zip.sh WINDOWS_BUILD_DIR SOURCE_DIR [PAGE]
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$(sh "$source/scripts/version")
zip=$build/dumpcheck-$version-win32.zip
sh "$source/scripts/windows-zip" "$build" "$zip"
test -f "$zip"
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/dumpcheck-zip.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && unzip -q "$zip")
dir=$unpacked/dumpcheck-$version-win32
text_files="README.txt LICENSE.txt example.dump example-faulty.dump example.expected example-faulty.expected
listing.dump out-of-step.dump typing-slip.dump"
files="dumpcheck.exe dumpcheck-explain.exe dumpcheck.html dumpcheck-explain.html $text_files"
if [ -n "${3:-}" ]; then
    files="$files dumpcheck-page.html"
    cmp "$3" "$dir/dumpcheck-page.html" || { echo "the zip holds another page" >&2; exit 1; }
fi
# shellcheck disable=SC2086
wanted=$(printf '%s\n' $files | sort)
held=$(cd "$dir" && find . -type f | sed 's|^\./||' | sort)
[ "$held" = "$wanted" ] || { printf 'the zip holds\n%s\nnot\n%s\n' "$held" "$wanted" >&2; exit 1; }
# CR LF text, as Notepad expects it: every line ends so.
for name in $text_files; do
    if ! tr -d '\r' <"$dir/$name" | sed 's/$/\r/' | cmp -s - "$dir/$name"; then
        echo "$name has a line without CR LF" >&2
        exit 1
    fi
done
# ASCII alone: ANSI Notepad shows anything else garbled.
if LC_ALL=C grep -q '[^ -~'"$(printf '\r\t')"']' "$dir/README.txt"; then
    echo "README.txt holds bytes that are not printable ASCII:" >&2
    LC_ALL=C grep -n '[^ -~'"$(printf '\r\t')"']' "$dir/README.txt" >&2
    exit 1
fi
# Notepad without word wrap shows 80 columns.
if tr -d '\r' <"$dir/README.txt" | awk 'length > 79 { print FNR ": " $0; long = 1 } END { exit !long }' >&2; then
    echo "README.txt has lines over 79 characters" >&2
    exit 1
fi
# README.txt's Command Prompt examples: each block of lines indented by four
# spaces whose first line is a "> " command is one batch file; what it prints
# (report and messages, in the order written) must be the lines shown, where
# a line indented by six goes on from the one above it, after a space.
blocks=$unpacked/blocks
mkdir "$blocks"
tr -d '\r' <"$dir/README.txt" | awk -v dir="$blocks" '
    function flush() { if (held != "") print held > (dir "/" n ".expected"); held = "" }
    /^    > / && !inside { n++; inside = 1; printf "@echo off\r\n" > (dir "/" n ".bat"); printf "" > (dir "/" n ".expected") }
    inside && /^    > / { printf "%s\r\n", substr($0, 7) > (dir "/" n ".bat"); next }
    inside && /^      [^ ]/ && held != "" { held = held " " substr($0, 7); next }
    inside && /^    / { flush(); held = substr($0, 5); next }
    { flush(); inside = 0 }
    END { flush(); print n + 0 > (dir "/count") }
'
count=$(cat "$blocks/count")
[ "$count" -ge 5 ] || { echo "README.txt: only $count Command Prompt examples found" >&2; exit 1; }
i=1
while [ "$i" -le "$count" ]; do
    cp "$blocks/$i.bat" "$dir/example-$i.bat"
    (cd "$dir" && "$source/cmake/wine-run" cmd /c "example-$i.bat" >"$blocks/$i.raw" 2>&1) || true
    rm -f "$dir/example-$i.bat" "$dir/report.txt" "$dir/errors.txt"
    tr -d '\r' <"$blocks/$i.raw" >"$blocks/$i.out"
    if ! cmp -s "$blocks/$i.out" "$blocks/$i.expected"; then
        echo "README.txt: the example" >&2
        sed -n 's/^/    > /p' "$blocks/$i.bat" | tr -d '\r' | grep -v '@echo off' >&2
        diff "$blocks/$i.expected" "$blocks/$i.out" >&2 || true
        exit 1
    fi
    i=$((i + 1))
done
echo "README.txt: $count Command Prompt examples print what they show"
# The programs are stripped: no symbols, no debug information.
for program in dumpcheck dumpcheck-explain; do
    i686-w64-mingw32-nm "$dir/$program.exe" 2>&1 | grep -q 'no symbols' ||
        { echo "$program.exe is not stripped" >&2; exit 1; }
done
# The version resource and the manifest, from project()'s version.
for program in dumpcheck dumpcheck-explain; do
    i686-w64-mingw32-windres -J coff -O rc -i "$dir/$program.exe" >"$unpacked/$program.rc"
    for value in "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\"" "\"ProductName\", \"dumpcheck\"" \
        "\"FileDescription\", \"[a-z]" "\"LegalCopyright\", \"Copyright (c) the dumpcheck developers" \
        'level=""asInvoker""' 'supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""'; do
        grep -q "$value" "$unpacked/$program.rc" || { echo "$program.exe: no $value in its resources" >&2; exit 1; }
    done
done
(cd "$dir" && "$source/cmake/wine-run" dumpcheck-explain.exe --version >"$unpacked/version.out")
[ "$(tr -d '\r' <"$unpacked/version.out")" = "dumpcheck-explain $version" ] ||
    { echo "dumpcheck-explain.exe --version: $(cat "$unpacked/version.out")" >&2; exit 1; }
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
if [ -d "$source/web/node_modules/playwright-core" ] && command -v node >/dev/null; then
    (cd "$source/web" && node tests/manual-check.mjs "$build/manual-screenshots" "$dir/dumpcheck.html" \
        "$dir/dumpcheck-explain.html")
else
    echo "the manual pages not looked at in Chromium: run the web stage first (npm ci in web/)"
fi
echo "the zip unpacks, its programs give the expected output, and its manual pages are whole"
