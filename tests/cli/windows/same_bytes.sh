#!/usr/bin/env bash
# The Windows command line (under Wine) writes the same bytes as the Linux one for the same
# logs and names: a named output, a track name of its own, and standard input to standard
# output (which must not turn the document's CR LF into CR CR LF); and a log under a name
# outside every ANSI code page, converted under that name and given such a track name. The
# documents that read a log more than once too: segments, marks and the animated track, from a
# file and from a pipe (copied to the system's temporary folder first); and simplified documents,
# at tolerances that no point of these logs lies within a rounding error of (the Linux documents
# are the same at a millionth more and less), where the two systems' maths may not differ.
# KMZ archives as well (the log copied with its time, which stamps the archive; standard input
# stamps 1980-01-01), whose deflate stream must not depend on the system or its processors. And
# merged documents (KML, GPX, KMZ) of the log under both names and standard input. And the KML
# documents with the lines that give no point left out (--skip-bad-lines): plain, from standard
# input, in passes, KMZ and merged.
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
        cp -p "$log" "$work/$system/$base/"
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
            for tolerance in 3m 2.999997m 3.000003m; do
                $cli --simplify "$tolerance" --animate --split-gap 5m -o "simplified-$tolerance.kml" \
                    "$base.log"
            done
            $cli -o track.kmz "$base.log"
            $cli --format kmz - <"$base.log" >piped.kmz
            $cli --marks --split-gap 5m --animate -o animated.kmz "$base.log"
            for tolerance in 0.02km 19.99998 20.00002; do
                $cli --simplify "$tolerance" -o "simplified-$tolerance.gpx" "$base.log"
            done
            $cli --merge --animate -j 2 -o merged.kml "$base.log" - "$wide $base.log" <"$base.log"
            $cli --merge --marks --split-gap 90s -o merged.gpx "$base.log" "$wide $base.log"
            # A KMZ archive is stamped with its newest log's time: the same on both sides.
            touch -d '2008-06-01 12:00:00 UTC' "$base.log" "$wide $base.log"
            $cli --merge --split-gap 90s -o merged.kmz "$base.log" "$wide $base.log"
            $cli --skip-bad-lines -o skipped.kml "$base.log"
            $cli --skip-bad-lines - <"$base.log" >skipped-piped.kml
            $cli --skip-bad-lines --animate --marks --split-gap 5m -o skipped-animated.kml \
                "$base.log"
            $cli --skip-bad-lines --split-gap 90s -o skipped.kmz "$base.log"
            $cli --skip-bad-lines --merge -o skipped-merged.kml "$base.log" "$wide $base.log"
        )
    done
    # A point within a rounding error of the tolerance would make the cross-check a coin toss.
    for near in 2.999997m.kml 3.000003m.kml 19.99998.gpx 20.00002.gpx; do
        case "$near" in *.kml) at=3m.kml ;; *) at=0.02km.gpx ;; esac
        if ! cmp -s "$work/linux/$base/simplified-$at" "$work/linux/$base/simplified-$near"; then
            echo "NOT CLEAR OF ROUNDING: $base.log -> simplified-$at" >&2
            failed=1
        fi
    done
    for out in "$base.kml" named.kml piped.kml "$wide $base.kml" "$wide named.kml" \
        animated.kml marked.gpx piped-animated.kml simplified-3m.kml simplified-0.02km.gpx \
        track.kmz piped.kmz animated.kmz merged.kml merged.gpx merged.kmz skipped.kml \
        skipped-piped.kml skipped-animated.kml skipped.kmz skipped-merged.kml; do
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
