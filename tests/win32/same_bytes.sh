#!/usr/bin/env bash
# The Windows command line (under Wine) writes the same bytes as the Linux one for the same
# logs and names: a named output, a track name of its own, and standard input to standard
# output (which must not turn the document's CR LF into CR CR LF); and a log under a name
# outside every ANSI code page, converted under that name and given such a track name. The
# documents that read a log more than once too: segments, marks and the animated track, from a
# file and from a pipe (copied to the system's temporary folder first).
#   same_bytes.sh WINDOWS_CLI LINUX_CLI LOG...
set -euo pipefail
windows_cli="$1"
linux_cli="$2"
shift 2

# Wine turns the arguments into UTF-16 by the locale's character set: UTF-8 here.
export LC_ALL=C.UTF-8
wide='Дневник Ωμέγα 日誌'
wide_name='Трек Ω & <日> "ü"'

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for log in "$@"; do
    base="$(basename "$log" .log)"
    for system in linux windows; do
        mkdir -p "$work/$system/$base"
        cp "$log" "$work/$system/$base/"
        cli="$linux_cli"
        [ "$system" = windows ] && cli="wine $windows_cli"
        (
            cd "$work/$system/$base"
            $cli "$base.log"
            $cli -n 'Day one & <two>' -o named.kml "$base.log"
            $cli - <"$base.log" >piped.kml
            cp "$base.log" "$wide $base.log"
            $cli "$wide $base.log"
            $cli -n "$wide_name" -o "$wide named.kml" "$base.log"
            $cli --animate --marks --split-gap 5m --split-distance 500m -o animated.kml "$base.log"
            $cli --marks --split-gap 90s -o marked.gpx "$base.log"
            cat "$base.log" | $cli --animate --split-gap 2m -n piped - >piped-animated.kml
        )
    done
    for out in "$base.kml" named.kml piped.kml "$wide $base.kml" "$wide named.kml" \
        animated.kml marked.gpx piped-animated.kml; do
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
