#!/usr/bin/env bash
# Benchmark: trelvar2kml-cli against `cp` of the same input, page cache warm.
#
# Single logs: generated logs of 100 thousand, 1 million and 10 million points, each converted
# and copied over its earlier output. Batch: 1,000 logs of 1,000 points converted by one
# `trelvar2kml-cli -f logs/*.log`, one log at a time (-j 1) and with the default -j (one log
# per processor), against `cp logs/*.log copies/` over the earlier copies.
#
# This machine is noisy, so every figure comes from PAIRS alternating runs (conversion, cp,
# conversion, cp, ...) after one unmeasured pair: times are medians, the ratio is the median
# of the pairs' ratios, memory is the largest peak RSS seen. Builds first if needed.
# Usage: bash bench/run.sh [POINTS...]
# Formats: the log of FORMAT_POINTS points written as GPX, and as KML with --summary, and only
# read with --summary --dry-run, each paired with the plain KML conversion of the same log.
# Playing a track: --animate, --split-gap 5m, --marks and --simplify 5m on the FORMAT_POINTS log,
# each paired with the GPX conversion (or the KML conversion without the option), and their peak memory at
# PLAY_SMALL=100000 and PLAY_LARGE=10000000 points, from the file and from standard input.
# The floor: the KML conversion of the FORMAT_POINTS log paired with `dd bs=256K` of the log
# (user-space reads and writes of the whole log, the least a streaming converter does).
# Smaller files: the KMZ conversion of the FORMAT_POINTS log paired with `gzip -6` of the same
# KML document (time and size), and its peak memory at PLAY_SMALL and PLAY_LARGE points.
# KMZ of two logs: the FORMAT_POINTS log and one of a point more, with --animate, merged into
# one KMZ paired with the same merge to KML, and converted into two KMZ files by one run (at the
# default -j and at -j 1) paired with two runs of one log each.
# Against an earlier build: with BASELINE_CLI set to another trelvar2kml-cli, the KML conversion
# of the FORMAT_POINTS log by both, paired, and whether their documents are the same bytes.
# Merge: the batch's folder written by --merge into one document, paired with the batch
# conversion, and its peak memory with a log of PLAY_SMALL and of PLAY_LARGE points added.
# Reads of the log: the bytes a conversion with --animate --split-gap 5m --marks --simplify 5m
# reads of its log (strace), as a multiple of the log's size: examples/day1.log, which is read
# once, and the FORMAT_POINTS log with a ten-minute pause after each sixth of it.
# The web page: in headless Chromium (bench/web_bench.mjs), the FORMAT_POINTS log to KML paired
# with a worker that only reads it and with the command line, to KMZ paired with `gzip -6` of
# its KML, the page opened from the disk until it is ready, its size, and its worker's memory at
# PLAY_SMALL and PLAY_LARGE points; WEB=0 leaves it out (it builds the page if needed).
# Settings: CLI (default build/bin/trelvar2kml-cli), PAIRS=15, BATCH_LOGS=1000 (0 leaves the
# batch and the merge out), BATCH_POINTS=1000, FORMAT_POINTS=1000000 (0 leaves the formats
# out), BASELINE_CLI (unset leaves the comparison out).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
DATA="${BENCH_DATA:-$ROOT/bench/data}"
PAIRS="${PAIRS:-15}"
BATCH_LOGS="${BATCH_LOGS:-1000}"
BATCH_POINTS="${BATCH_POINTS:-1000}"
FORMAT_POINTS="${FORMAT_POINTS:-1000000}"
SIZES=("$@")
[ ${#SIZES[@]} -eq 0 ] && SIZES=(100000 1000000 10000000)
CLI="${CLI:-$BUILD_DIR/bin/trelvar2kml-cli}"

# The batch's conversion columns: a title and the options given before the logs. A column
# for another way of running the batch is one more pair of entries.
BATCH_TITLES=("-j 1 s" "default s")
BATCH_OPTIONS=("-f -j 1" "-f")

source "$ROOT/scripts/common.sh"
install_missing time strace
[ -x "$CLI" ] && [ -x "$BUILD_DIR/bin/make_track_log" ] || {
    install_missing "${BUILD_PACKAGES[@]}"
    build
}
mkdir -p "$DATA"

# Where GNU time writes each run's peak memory: on tmpfs when there is one. time empties that
# file as the run starts, and on the disk the logs are on (ext4 mounted with `discard`, no
# journal) emptying it waits for the device to discard a block, behind whatever the previous
# run left to write: up to 20 ms charged to whichever command came after the bigger writer.
RSS_DIR=/dev/shm
[ -d "$RSS_DIR" ] && [ -w "$RSS_DIR" ] || RSS_DIR="$DATA"
RSS_FILE="$(mktemp -p "$RSS_DIR" trelvar-bench-rss.XXXXXX)"
trap 'rm -f "$RSS_FILE"' EXIT

# Runs a command once; appends "seconds peak_kib" to the file named by $1.
run_once() {
    local out="$1" rss_file="$RSS_FILE" start end
    shift
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$rss_file" "$@" >/dev/null 2>&1
    end=$EPOCHREALTIME
    echo "$start $end $(tail -1 "$rss_file")" |
        awk '{ printf "%.6f %d\n", $2 - $1, $3 }' >>"$out"
}

# paired A_FILE B_FILE -- COMMAND_A... -- COMMAND_B...: one unmeasured pair, then PAIRS
# measured ones, A before B each time. Each file gets one "seconds peak_kib" line per run.
paired() {
    local a_out="$1" b_out="$2" a=() b=()
    shift 3
    while [ "$1" != "--" ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    : >"$a_out"
    : >"$b_out"
    "${a[@]}" >/dev/null 2>&1 || true
    "${b[@]}" >/dev/null 2>&1 || true
    for _ in $(seq "$PAIRS"); do
        run_once "$a_out" "${a[@]}"
        run_once "$b_out" "${b[@]}"
    done
}

# Column statistics of a results file: median seconds, peak KiB.
median_s() {
    sort -g -k1,1 "$1" | awk '{ t[NR] = $1 } END { printf "%.4f", t[int((NR + 1) / 2)] }'
}
peak_kib() { sort -n -k2,2 "$1" | tail -1 | awk '{ print $2 }'; }
# Median of the pairwise ratios of two results files, run for run.
median_ratio() {
    paste -d' ' "$1" "$2" | awk '$3 > 0 { print $1 / $3 }' | sort -g |
        awk '{ r[NR] = $1 } END { printf "%.2f", r[int((NR + 1) / 2)] }'
}

echo "Single logs ($PAIRS pairs each; times are medians, conv/cp the median ratio):"
printf "%10s %8s %9s %11s %8s %12s %8s\n" points "log MB" "cp s" "convert s" "conv/cp" \
    "convert KiB" "cp KiB"
for points in "${SIZES[@]}"; do
    log="$DATA/track-$points.log"
    [ -s "$log" ] || "$BUILD_DIR/bin/make_track_log" "$points" >"$log"
    megabytes=$(awk -v b="$(stat -c %s "$log")" 'BEGIN { printf "%.1f", b / 1048576 }')
    cat "$log" >/dev/null
    paired "$DATA/.conv" "$DATA/.cp" -- "$CLI" -f -n bench -o "$DATA/track.kml" "$log" \
        -- cp --reflink=never "$log" "$DATA/copy.log"
    printf "%10s %8s %9s %11s %8s %12s %8s\n" "$points" "$megabytes" "$(median_s "$DATA/.cp")" \
        "$(median_s "$DATA/.conv")" "$(median_ratio "$DATA/.conv" "$DATA/.cp")" \
        "$(peak_kib "$DATA/.conv")" "$(peak_kib "$DATA/.cp")"
    rm -f "$DATA/copy.log" "$DATA/track.kml"
done

# --- Formats: GPX and the summary beside the KML conversion --------------------------------
if [ "$FORMAT_POINTS" -gt 0 ]; then
    log="$DATA/track-$FORMAT_POINTS.log"
    [ -s "$log" ] || "$BUILD_DIR/bin/make_track_log" "$FORMAT_POINTS" >"$log"
    cat "$log" >/dev/null
    echo
    echo "Formats: the log of $FORMAT_POINTS points, each way paired with the KML conversion" \
        "($PAIRS pairs each; x kml is the median ratio):"
    printf "%-22s %9s %9s %7s %9s\n" way "kml s" "way s" "x kml" "way KiB"
    format_titles=("GPX" "KML with --summary" "--summary --dry-run")
    format_options=("--format gpx -o $DATA/track.gpx" "--summary -o $DATA/track-s.kml"
        "--summary --dry-run")
    for i in "${!format_titles[@]}"; do
        # shellcheck disable=SC2086 # the options are words on purpose
        paired "$DATA/.kml" "$DATA/.way" -- "$CLI" -f -n bench -o "$DATA/track.kml" "$log" \
            -- "$CLI" -f -n bench ${format_options[$i]} "$log"
        printf "%-22s %9s %9s %7s %9s\n" "${format_titles[$i]}" "$(median_s "$DATA/.kml")" \
            "$(median_s "$DATA/.way")" "$(median_ratio "$DATA/.way" "$DATA/.kml")" \
            "$(peak_kib "$DATA/.way")"
    done
    rm -f "$DATA/track.kml" "$DATA/track.gpx" "$DATA/track-s.kml" "$DATA/.kml" "$DATA/.way"

    if [ -n "${BASELINE_CLI:-}" ]; then
        paired "$DATA/.new" "$DATA/.old" -- "$CLI" -f -n bench -o "$DATA/track.kml" "$log" \
            -- "$BASELINE_CLI" -f -n bench -o "$DATA/track-baseline.kml" "$log"
        bytes="the same bytes"
        cmp -s "$DATA/track.kml" "$DATA/track-baseline.kml" || bytes="DIFFERENT bytes"
        echo
        echo "Against $BASELINE_CLI: the KML conversion of the same log ($PAIRS pairs):"
        printf "%12s %12s %9s %12s  %s\n" "earlier s" "this s" "ratio" "this KiB" documents
        printf "%12s %12s %9s %12s  %s\n" "$(median_s "$DATA/.old")" "$(median_s "$DATA/.new")" \
            "$(median_ratio "$DATA/.new" "$DATA/.old")" "$(peak_kib "$DATA/.new")" "$bytes"
        rm -f "$DATA/track.kml" "$DATA/track-baseline.kml" "$DATA/.new" "$DATA/.old"
    fi
fi

# --- The floor of a streaming converter: the KML conversion against dd --------------------
# `dd bs=256K` reads the whole log and writes it out again in the conversion's read chunks, all
# in user space as the conversion does (cp copies inside the kernel): what reading and writing
# alone cost. Goal: at most 1.2 times it.
if [ "$FORMAT_POINTS" -gt 0 ]; then
    log="$DATA/track-$FORMAT_POINTS.log"
    [ -s "$log" ] || "$BUILD_DIR/bin/make_track_log" "$FORMAT_POINTS" >"$log"
    cat "$log" >/dev/null
    paired "$DATA/.kml" "$DATA/.dd" -- "$CLI" -f -n bench -o "$DATA/track.kml" "$log" \
        -- dd if="$log" of="$DATA/dd.log" bs=256K
    echo
    echo "The floor: the log of $FORMAT_POINTS points as KML, paired with dd bs=256K of it" \
        "($PAIRS pairs; ratio is the median ratio):"
    printf "%-12s %-6s %9s %9s %7s %5s %9s\n" way yard "yard s" "way s" ratio goal "way KiB"
    printf "%-12s %-6s %9s %9s %7s %5s %9s\n" "KML vs dd" dd "$(median_s "$DATA/.dd")" \
        "$(median_s "$DATA/.kml")" "$(median_ratio "$DATA/.kml" "$DATA/.dd")" 1.2 \
        "$(peak_kib "$DATA/.kml")"
    rm -f "$DATA/track.kml" "$DATA/dd.log" "$DATA/.kml" "$DATA/.dd"
fi

# --- Playing a track: --animate, the segments, the marks, and --simplify --------------------
# Each paired with its yardstick: the GPX conversion of the same log (which reads the same four
# fields), or the same conversion without the option; "goal" is the largest ratio we accept. Then
# the peak memory of each from PLAY_SMALL to PLAY_LARGE points, from the file and from standard
# input (copied to a temporary file first), once each: it must not grow with the log.
PLAY_SMALL="${PLAY_SMALL:-100000}"
PLAY_LARGE="${PLAY_LARGE:-10000000}"
if [ "$FORMAT_POINTS" -gt 0 ]; then
    log="$DATA/track-$FORMAT_POINTS.log"
    cat "$log" >/dev/null
    gpx="--format gpx -o $DATA/yard.gpx"
    play_titles=("KML --animate" "KML --split-gap 5m" "GPX --split-gap 5m" "KML --marks"
        "GPX --marks" "KML --simplify 5m")
    play_options=("--animate -o $DATA/play.kml" "--split-gap 5m -o $DATA/play.kml"
        "--split-gap 5m $gpx" "--marks -o $DATA/play.kml" "--marks $gpx"
        "--simplify 5m -o $DATA/play.kml")
    yardsticks=("$gpx" "$gpx" "$gpx" "-o $DATA/yard.kml" "$gpx" "-o $DATA/yard.kml")
    yardstick_titles=(GPX GPX GPX KML GPX KML)
    goals=(1.6 1.0 1.1 1.1 1.1 1.5)
    echo
    echo "Playing a track: the log of $FORMAT_POINTS points, each way paired with its" \
        "yardstick ($PAIRS pairs each; ratio is the median ratio):"
    printf "%-20s %-6s %9s %9s %7s %5s %9s\n" way yard "yard s" "way s" ratio goal "way KiB"
    for i in "${!play_titles[@]}"; do
        # shellcheck disable=SC2086 # the options are words on purpose
        paired "$DATA/.way" "$DATA/.yard" -- "$CLI" -f -n bench ${play_options[$i]} "$log" \
            -- "$CLI" -f -n bench ${yardsticks[$i]} "$log"
        printf "%-20s %-6s %9s %9s %7s %5s %9s\n" "${play_titles[$i]}" \
            "${yardstick_titles[$i]}" "$(median_s "$DATA/.yard")" "$(median_s "$DATA/.way")" \
            "$(median_ratio "$DATA/.way" "$DATA/.yard")" "${goals[$i]}" \
            "$(peak_kib "$DATA/.way")"
    done

    echo
    echo "Playing a track: peak KiB at $PLAY_SMALL and $PLAY_LARGE points (growth at most" \
        "2048 KiB):"
    printf "%-20s %12s %12s %12s %12s %8s\n" way "file small" "file large" "stdin small" \
        "stdin large" growth
    for points in "$PLAY_SMALL" "$PLAY_LARGE"; do
        [ -s "$DATA/track-$points.log" ] ||
            "$BUILD_DIR/bin/make_track_log" "$points" >"$DATA/track-$points.log"
    done
    for i in "${!play_titles[@]}"; do
        row=()
        for input in file stdin; do
            for points in "$PLAY_SMALL" "$PLAY_LARGE"; do
                : >"$DATA/.mem"
                if [ "$input" = file ]; then
                    # shellcheck disable=SC2086 # the options are words on purpose
                    run_once "$DATA/.mem" "$CLI" -f -n bench ${play_options[$i]} \
                        "$DATA/track-$points.log"
                else
                    # shellcheck disable=SC2086 # the options are words on purpose
                    run_once "$DATA/.mem" sh -c "exec \"\$0\" -f -n bench ${play_options[$i]} - \
                        <\"\$1\"" "$CLI" "$DATA/track-$points.log"
                fi
                row+=("$(peak_kib "$DATA/.mem")")
            done
        done
        growth=$(printf "%s\n" "${row[@]}" | sort -n | awk 'NR == 1 { low = $1 } { high = $1 }
            END { print high - low }')
        printf "%-20s %12s %12s %12s %12s %8s\n" "${play_titles[$i]}" "${row[@]}" "$growth"
    done
    rm -f "$DATA/play.kml" "$DATA/play.gpx" "$DATA/yard.kml" "$DATA/yard.gpx" "$DATA/.way" \
        "$DATA/.yard" "$DATA/.mem"
fi

if [ "$BATCH_LOGS" -gt 0 ]; then
    batch="$DATA/batch-$BATCH_LOGS-$BATCH_POINTS"
    if [ ! -s "$batch/logs/$(printf 'log-%05d.log' "$BATCH_LOGS")" ]; then
        rm -rf "$batch"
        mkdir -p "$batch/logs" "$batch/copies"
        for i in $(seq "$BATCH_LOGS"); do
            # Different logs (not one copied), so no two conversions see the same bytes.
            "$BUILD_DIR/bin/make_track_log" $((BATCH_POINTS + i % 7)) \
                >"$batch/logs/$(printf 'log-%05d.log' "$i")"
        done
    fi
    cat "$batch"/logs/*.log >/dev/null
    megabytes=$(du -cb --apparent-size "$batch"/logs/*.log | tail -1 |
        awk '{ printf "%.1f", $1 / 1048576 }')
    echo
    echo "Batch: $BATCH_LOGS logs of about $BATCH_POINTS points ($megabytes MB), over the earlier" \
        "outputs and copies ($PAIRS pairs each):"
    header=$(printf "%9s" "cp s")
    for title in "${BATCH_TITLES[@]}"; do header+=$(printf " %11s %8s" "$title" "conv/cp"); done
    row=""
    for i in "${!BATCH_OPTIONS[@]}"; do
        # shellcheck disable=SC2086 # the options are words on purpose
        paired "$DATA/.conv" "$DATA/.cp" -- "$CLI" ${BATCH_OPTIONS[$i]} "$batch"/logs/*.log \
            -- cp "$batch"/logs/*.log "$batch/copies/"
        [ -n "$row" ] || row=$(printf "%9s" "$(median_s "$DATA/.cp")")
        row+=$(printf " %11s %8s" "$(median_s "$DATA/.conv")" \
            "$(median_ratio "$DATA/.conv" "$DATA/.cp")")
    done
    echo "$header"
    echo "$row"

    # --merge of the same folder into one document, paired with the batch conversion (both at
    # the default -j); then its peak memory with the folder and a log of PLAY_SMALL or of
    # PLAY_LARGE points after it: it must grow neither with the logs nor with their size.
    paired "$DATA/.merge" "$DATA/.conv" -- "$CLI" -f --merge -o "$DATA/merged.kml" \
        "$batch"/logs/*.log -- "$CLI" -f "$batch"/logs/*.log
    echo
    echo "Merge: the same $BATCH_LOGS logs into one document, paired with the batch ($PAIRS" \
        "pairs; ratio is the median ratio, goal 1.5):"
    printf "%9s %9s %7s %11s\n" "batch s" "merge s" ratio "merge KiB"
    printf "%9s %9s %7s %11s\n" "$(median_s "$DATA/.conv")" "$(median_s "$DATA/.merge")" \
        "$(median_ratio "$DATA/.merge" "$DATA/.conv")" "$(peak_kib "$DATA/.merge")"
    row=()
    for points in "$PLAY_SMALL" "$PLAY_LARGE"; do
        [ -s "$DATA/track-$points.log" ] ||
            "$BUILD_DIR/bin/make_track_log" "$points" >"$DATA/track-$points.log"
        : >"$DATA/.mem"
        run_once "$DATA/.mem" "$CLI" -f --merge -o "$DATA/merged.kml" "$batch"/logs/*.log \
            "$DATA/track-$points.log"
        row+=("$(peak_kib "$DATA/.mem")")
    done
    echo "Merge: peak KiB with a log of $PLAY_SMALL and of $PLAY_LARGE points after the folder" \
        "(growth at most 2048 KiB):"
    printf "%12s %12s %8s\n" small large growth
    printf "%12s %12s %8s\n" "${row[@]}" $((row[1] - row[0]))
    rm -f "$DATA/.conv" "$DATA/.cp" "$DATA/.merge" "$DATA/.mem" "$DATA/merged.kml"
fi

# The Windows edition under Wine, when it is built and Wine is installed: the same conversions
# by build-windows/bin/trelvar2kml-cli.exe paired with the Linux command line's, in a
# throw-away prefix with one wineserver kept running. Wine's own start-up (the median of
# `--version`) is shown apart and taken off the conversion ("net"); the goal is at most 3 times
# the Linux time.
WINDOWS_CLI="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}/bin/trelvar2kml-cli.exe"
if [ -x "$WINDOWS_CLI" ] && command -v wine >/dev/null; then
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    WINEPREFIX="$(mktemp -d)"
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$RSS_FILE"' EXIT
    wineserver -p
    wine wineboot --init >/dev/null 2>&1 </dev/null
    : >"$DATA/.start"
    for _ in $(seq "$PAIRS"); do run_once "$DATA/.start" wine "$WINDOWS_CLI" --version; done
    start_s=$(median_s "$DATA/.start")
    echo
    echo "Windows edition under Wine (wine-$(wine --version | sed 's/^wine-//')), $PAIRS pairs" \
        "each; Wine start-up with a running wineserver: $start_s s"
    printf "%10s %11s %11s %11s %9s %13s\n" points "linux s" "wine s" "wine net s" "net/linux" \
        "wine KiB"
    for points in "${SIZES[@]}"; do
        log="$DATA/track-$points.log"
        cat "$log" >/dev/null
        paired "$DATA/.wine" "$DATA/.linux" \
            -- wine "$WINDOWS_CLI" -f -n bench -o "$DATA/track-wine.kml" "$log" \
            -- "$CLI" -f -n bench -o "$DATA/track.kml" "$log"
        linux_s=$(median_s "$DATA/.linux")
        wine_s=$(median_s "$DATA/.wine")
        net_s=$(awk -v a="$wine_s" -v b="$start_s" 'BEGIN { printf "%.3f", (a > b ? a - b : 0) }')
        ratio=$(awk -v a="$net_s" -v b="$linux_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        printf "%10s %11s %11s %11s %9s %13s\n" "$points" "$linux_s" "$wine_s" "$net_s" "$ratio" \
            "$(peak_kib "$DATA/.wine")"
        rm -f "$DATA/track.kml" "$DATA/track-wine.kml"
    done
    rm -f "$DATA/.wine" "$DATA/.linux" "$DATA/.start"
fi

# --- Smaller files: KMZ against gzip -6 of the same KML document ----------------------------
# The archive is made on every processor while the log is read; gzip compresses the finished
# document on one. Goals: at most 0.6 of gzip's time and 1.1 of its size; memory flat.
if [ "$FORMAT_POINTS" -gt 0 ]; then
    log="$DATA/track-$FORMAT_POINTS.log"
    cat "$log" >/dev/null
    "$CLI" -f -n bench -o "$DATA/kmz-yard.kml" "$log"
    paired "$DATA/.kmz" "$DATA/.gz" -- "$CLI" -f -n bench -o "$DATA/track.kmz" "$log" \
        -- gzip -6 -f -k "$DATA/kmz-yard.kml"
    kmz_bytes=$(stat -c %s "$DATA/track.kmz")
    gz_bytes=$(stat -c %s "$DATA/kmz-yard.kml.gz")
    echo
    echo "Smaller files: the log of $FORMAT_POINTS points as KMZ, paired with gzip -6 of its" \
        "KML document of $(stat -c %s "$DATA/kmz-yard.kml") bytes ($PAIRS pairs):"
    printf "%9s %9s %7s %5s %11s %11s %7s %5s %9s\n" "gzip s" "kmz s" ratio goal "gzip bytes" \
        "kmz bytes" size goal "kmz KiB"
    printf "%9s %9s %7s %5s %11s %11s %7s %5s %9s\n" "$(median_s "$DATA/.gz")" \
        "$(median_s "$DATA/.kmz")" "$(median_ratio "$DATA/.kmz" "$DATA/.gz")" 0.6 "$gz_bytes" \
        "$kmz_bytes" "$(awk -v a="$kmz_bytes" -v b="$gz_bytes" 'BEGIN { printf "%.2f", a / b }')" \
        1.1 "$(peak_kib "$DATA/.kmz")"
    row=()
    for input in file stdin; do
        for points in "$PLAY_SMALL" "$PLAY_LARGE"; do
            [ -s "$DATA/track-$points.log" ] ||
                "$BUILD_DIR/bin/make_track_log" "$points" >"$DATA/track-$points.log"
            : >"$DATA/.mem"
            if [ "$input" = file ]; then
                run_once "$DATA/.mem" "$CLI" -f -n bench -o "$DATA/track.kmz" \
                    "$DATA/track-$points.log"
            else
                run_once "$DATA/.mem" sh -c 'exec "$0" -f -n bench --format kmz -o - - <"$1"' \
                    "$CLI" "$DATA/track-$points.log"
            fi
            row+=("$(peak_kib "$DATA/.mem")")
        done
    done
    growth=$(printf "%s\n" "${row[@]}" | sort -n | awk 'NR == 1 { low = $1 } { high = $1 }
        END { print high - low }')
    echo "KMZ peak KiB at $PLAY_SMALL and $PLAY_LARGE points (growth at most 2048 KiB):"
    printf "%12s %12s %12s %12s %8s\n" "file small" "file large" "stdin small" "stdin large" \
        growth
    printf "%12s %12s %12s %12s %8s\n" "${row[@]}" "$growth"
    rm -f "$DATA/track.kmz" "$DATA/kmz-yard.kml" "$DATA/kmz-yard.kml.gz" "$DATA/.kmz" \
        "$DATA/.gz" "$DATA/.mem"
fi

# --- KMZ of two logs: the merge and the batch share the processors with their deflating -------
# One run's conversions and the chunks of their KMZ documents share one pool of threads, so
# neither a merge nor a run of several logs deflates on one processor. Goals: the merged KMZ at
# most 1.5 times the same merge to KML; one run with two KMZ outputs no slower than two runs of
# one log each, at any -j.
if [ "$FORMAT_POINTS" -gt 0 ]; then
    first="$DATA/track-$FORMAT_POINTS.log"
    second="$DATA/track-$((FORMAT_POINTS + 1)).log"
    [ -s "$second" ] || "$BUILD_DIR/bin/make_track_log" $((FORMAT_POINTS + 1)) >"$second"
    cat "$first" "$second" >/dev/null
    echo
    echo "KMZ of two logs: $FORMAT_POINTS and $((FORMAT_POINTS + 1)) points with --animate," \
        "each way paired with its yardstick ($PAIRS pairs each; ratio is the median ratio):"
    printf "%-26s %-16s %9s %9s %7s %5s %9s\n" way yard "yard s" "way s" ratio goal "way KiB"
    # shellcheck disable=SC2016 # expanded by sh -c
    two_runs='"$0" -f --animate --format kmz "$1" && "$0" -f --animate --format kmz "$2"'
    kmz_titles=("--merge KMZ" "two KMZ in one run" "two KMZ in one run, -j 1")
    kmz_yard_titles=("--merge KML" "two runs" "two runs")
    kmz_goals=(1.5 1.0 1.0)
    for i in "${!kmz_titles[@]}"; do
        case $i in
        0) paired "$DATA/.way" "$DATA/.yard" \
            -- "$CLI" -f --animate --merge -o "$DATA/merged-two.kmz" "$first" "$second" \
            -- "$CLI" -f --animate --merge -o "$DATA/merged-two.kml" "$first" "$second" ;;
        1) paired "$DATA/.way" "$DATA/.yard" \
            -- "$CLI" -f --animate --format kmz "$first" "$second" \
            -- sh -c "$two_runs" "$CLI" "$first" "$second" ;;
        2) paired "$DATA/.way" "$DATA/.yard" \
            -- "$CLI" -f -j 1 --animate --format kmz "$first" "$second" \
            -- sh -c "$two_runs" "$CLI" "$first" "$second" ;;
        esac
        printf "%-26s %-16s %9s %9s %7s %5s %9s\n" "${kmz_titles[$i]}" "${kmz_yard_titles[$i]}" \
            "$(median_s "$DATA/.yard")" "$(median_s "$DATA/.way")" \
            "$(median_ratio "$DATA/.way" "$DATA/.yard")" "${kmz_goals[$i]}" \
            "$(peak_kib "$DATA/.way")"
    done
    rm -f "$DATA/merged-two.kmz" "$DATA/merged-two.kml" "${first%.log}.kmz" "${second%.log}.kmz" \
        "$DATA/.way" "$DATA/.yard"
fi

# The bytes that the reads of the log returned, from an strace of the conversion's openat and
# read calls: the descriptor the log was opened as, and each read of it.
log_bytes_read() {
    local log="$1" trace
    shift
    trace="$(mktemp)"
    strace -e trace=openat,read -o "$trace" "$CLI" "$@" "$log" >/dev/null 2>&1
    awk -v path="$log" '
        index($0, "openat(") && index($0, "\"" path "\"") { n = split($0, p, "= "); fd = p[n] + 0 }
        fd != "" && index($0, "read(" fd ",") == 1 { n = split($0, p, "= "); total += p[n] }
        END { print total + 0 }' "$trace"
    rm -f "$trace"
}

if [ "$FORMAT_POINTS" -gt 0 ]; then
    paused="$DATA/track-$FORMAT_POINTS-paused.log"
    [ -s "$paused" ] || "$BUILD_DIR/bin/make_track_log" "$FORMAT_POINTS" paused >"$paused"
    echo
    echo "Reads of the log with --animate --split-gap 5m --marks --simplify 5m -o out.kmz" \
        "(bytes read over the log's size; goals: once, and at most 3.21 times):"
    printf "%-40s %12s %14s %7s %5s\n" log "log bytes" "bytes read" times goal
    for entry in "$ROOT/examples/day1.log:1.00" "$paused:3.21"; do
        log="${entry%:*}"
        size="$(stat -c %s "$log")"
        read_bytes="$(log_bytes_read "$log" -f --animate --split-gap 5m --marks --simplify 5m \
            -o "$DATA/reads.kmz")"
        printf "%-40s %12s %14s %7.2f %5s\n" "$(basename "$log")" "$size" "$read_bytes" \
            "$(awk -v r="$read_bytes" -v s="$size" 'BEGIN { print r / s }')" "${entry##*:}"
    done
    rm -f "$DATA/reads.kmz"
fi

if [ "${WEB:-1}" != 0 ] && [ "$FORMAT_POINTS" -gt 0 ]; then
    echo
    [ -s "$ROOT/build-web/trelvar2kml.html" ] || bash "$ROOT/scripts/build-web.sh" >/dev/null
    [ -d "$ROOT/tests/web/node_modules/puppeteer-core" ] ||
        (source "$ROOT/scripts/common.sh" && web_test_tools)
    PAGE="$ROOT/build-web/trelvar2kml.html" CLI="$CLI" MAKE_LOG="$BUILD_DIR/bin/make_track_log" \
        DATA="$DATA" PAIRS="$PAIRS" FORMAT_POINTS="$FORMAT_POINTS" PLAY_SMALL="$PLAY_SMALL" \
        PLAY_LARGE="$PLAY_LARGE" node "$ROOT/bench/web_bench.mjs"
fi
