#!/usr/bin/env bash
# The Windows command line (under Wine) writes the same bytes as the Linux one for the same
# logs and names: a named output, a track name of its own, and standard input to standard
# output (which must not turn the document's CR LF into CR CR LF).
#   same_bytes.sh WINDOWS_CLI LINUX_CLI EXAMPLES_DIR
set -euo pipefail
windows_cli="$1"
linux_cli="$2"
examples="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for log in "$examples"/*.log; do
    base="$(basename "$log" .log)"
    for system in linux windows; do
        mkdir -p "$work/$system"
        cp "$log" "$work/$system/"
        cli="$linux_cli"
        [ "$system" = windows ] && cli="wine $windows_cli"
        (
            cd "$work/$system"
            $cli "$base.log"
            $cli -n 'Day one & <two>' -o named.kml "$base.log"
            $cli - <"$base.log" >piped.kml
        )
    done
    for out in "$base.kml" named.kml piped.kml; do
        if cmp -s "$work/linux/$out" "$work/windows/$out"; then
            echo "same bytes: $base.log -> $out ($(stat -c %s "$work/linux/$out") bytes)"
        else
            echo "DIFFERENT: $base.log -> $out" >&2
            cmp "$work/linux/$out" "$work/windows/$out" >&2 || true
            failed=1
        fi
    done
done
exit "$failed"
