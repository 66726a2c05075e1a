#!/usr/bin/env bash
# The Windows command line (under Wine) writes the same bytes as the Linux one for the same
# logs and names: a named output, a track name of its own, and standard input to standard
# output (which must not turn the document's CR LF into CR CR LF).
#   same_bytes.sh WINDOWS_CLI LINUX_CLI LOG...
set -euo pipefail
windows_cli="$1"
linux_cli="$2"
shift 2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for log in "$@"; do
    base="$(basename "$log" .log)"
    for system in linux windows; do
        mkdir -p "$work/$system/$base"
        cp "$log" "$work/$system/$base/"
        # An array, so that a program in a folder with spaces (an unpacked zip) runs too.
        cli=("$linux_cli")
        [ "$system" = windows ] && cli=(wine "$windows_cli")
        (
            cd "$work/$system/$base"
            "${cli[@]}" "$base.log"
            "${cli[@]}" -n 'Day one & <two>' -o named.kml "$base.log"
            "${cli[@]}" - <"$base.log" >piped.kml
        )
    done
    for out in "$base.kml" named.kml piped.kml; do
        linux_out="$work/linux/$base/$out"
        windows_out="$work/windows/$base/$out"
        if cmp -s "$linux_out" "$windows_out"; then
            echo "same bytes: $base.log -> $out ($(stat -c %s "$linux_out") bytes)"
        else
            echo "DIFFERENT: $base.log -> $out" >&2
            cmp "$linux_out" "$windows_out" >&2 || true
            failed=1
        fi
    done
done
exit "$failed"
