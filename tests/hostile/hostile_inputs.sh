#!/usr/bin/env bash
# Huge and hostile logs through the real command line: each converts or fails with a clear
# message, in bounded memory, without hanging. Prints time and peak memory for each.
# Usage: hostile_inputs.sh PATH/TO/trelvar2kml-cli
set -uo pipefail
cli="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
memory_bound_kib=$((100 * 1024))
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# check NAME EXPECTED_STATUS EXPECTED_STDERR [FORMAT]: converts $work/NAME.log into FORMAT
# (kml or gpx, by the output's extension; default kml), checks the outcome.
check() {
    local name="$1" expected_status="$2" expected_err="$3" format="${4:-kml}"
    local log="$work/$name.log" kml="$work/$name.$format"
    local before after
    before=$(md5sum <"$log")
    local start end
    start=$(date +%s%N)
    timeout 300 /usr/bin/time -f "%M" -o "$work/rss" "$cli" -n "$name" -o "$kml" "$log" \
        2>"$work/err"
    local status=$?
    end=$(date +%s%N)
    local rss
    rss=$(tail -1 "$work/rss")
    printf "%-24s %8s MB  exit %d  %7.2f s  %8d KiB peak\n" "$name ($format)" \
        "$(($(stat -c %s "$log") / 1000000))" "$status" "$(echo "$start $end" |
            awk '{ print ($2 - $1) / 1e9 }')" "$rss"
    [ "$status" -eq "$expected_status" ] || fail "$name: exit status $status, expected $expected_status"
    [ "$(cat "$work/err")" = "$expected_err" ] ||
        fail "$name: stderr '$(head -c 300 "$work/err")', expected '$expected_err'"
    [ "$rss" -le "$memory_bound_kib" ] || fail "$name: peak memory $rss KiB over $memory_bound_kib KiB"
    after=$(md5sum <"$log")
    [ "$before" = "$after" ] || fail "$name: the log was changed"
    if [ "$expected_status" -eq 0 ]; then
        xmllint --noout --nonet --huge "$kml" || fail "$name: output is not well-formed XML"
    fi
    rm -f "$kml"
}

printf "%-24s %11s  %6s  %9s  %s\n" log size status time memory
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((2 * 1024 * 1024)) ]; then
    echo "SKIPPED: the 1 GiB logs, only $free_kib KiB free in $work"
else
    head -c 1073741824 /dev/zero | tr '\0' '7' >"$work/one-gib-line.log"
    check one-gib-line 1 "trelvar2kml-cli: $work/one-gib-line.log: Line 1 of the log is too long: its first two fields exceed 16 MiB."
    # GPX and the summary hold a line's first four fields, under the same limit.
    check one-gib-line 1 "trelvar2kml-cli: $work/one-gib-line.log: Line 1 of the log is too long: its first four fields exceed 16 MiB." gpx
    rm -f "$work/one-gib-line.log"

    { printf '55.755800 37.617300 '; head -c 1073741824 /dev/zero | tr '\0' 'x'; printf '\r\n'; } \
        >"$work/one-gib-tail.log"
    check one-gib-tail 0 ""
    rm -f "$work/one-gib-tail.log"

    # After the fourth field GPX streams past the rest of the line, as KML does after the second.
    { printf '55.755800 37.617300 2008-06-01 12:00:00 '; head -c 1073741824 /dev/zero |
        tr '\0' 'x'; printf '\r\n1 2\r\n'; } >"$work/one-gib-fifth-field.log"
    check one-gib-fifth-field 0 "" gpx
    rm -f "$work/one-gib-fifth-field.log"
fi

head -c 10000000 /dev/zero | tr '\0' '\n' >"$work/ten-million-empty.log"
check ten-million-empty 0 ""
check ten-million-empty 0 "" gpx

printf '\x1a' >"$work/only-ctrl-z.log"
check only-ctrl-z 0 ""
check only-ctrl-z 0 "" gpx

# A binary has lines that give no point: the KML conversion names them as the GPX one does,
# and says how to leave them out.
cp "$cli" "$work/binary.log"
"$cli" -o "$work/binary.gpx" "$work/binary.log" 2>"$work/gpx-notes"
rm -f "$work/binary.gpx"
binary_notes=$(grep "gave no point" "$work/gpx-notes")
[ -n "$binary_notes" ] || fail "binary: the GPX conversion named no line without a point"
check binary 0 "$binary_notes
trelvar2kml-cli: (--skip-bad-lines leaves such lines out of the KML document)"

if [ "$failures" -ne 0 ]; then
    echo "$failures hostile input check(s) failed"
    exit 1
fi
echo "all hostile inputs handled"
