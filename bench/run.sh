#!/usr/bin/env bash
# Benchmark: converts generated logs of 100 thousand, 1 million and 10 million points with
# trelvar2kml-cli and prints its time beside `cat LOG > /dev/null` and `cp LOG` (the floor the
# disk sets), with peak memory. Best of three runs each. Builds first if needed.
# Usage: bash bench/run.sh [POINTS...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
DATA="${BENCH_DATA:-$ROOT/bench/data}"
SIZES=("$@")
[ ${#SIZES[@]} -eq 0 ] && SIZES=(100000 1000000 10000000)

source "$ROOT/scripts/common.sh"
install_missing time
[ -x "$BUILD_DIR/bin/trelvar2kml-cli" ] && [ -x "$BUILD_DIR/bin/make_track_log" ] || {
    install_missing "${BUILD_PACKAGES[@]}"
    build
}
mkdir -p "$DATA"

# Prints "seconds peak_kib" of the best of three runs of the command.
measure() {
    local best="" peak=0 rss_file
    rss_file=$(mktemp)
    for _ in 1 2 3; do
        local start end rss
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$rss_file" "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        rss=$(tail -1 "$rss_file")
        local ns=$((end - start))
        if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
        if [ "$rss" -gt "$peak" ]; then peak=$rss; fi
    done
    rm -f "$rss_file"
    awk -v ns="$best" -v kib="$peak" 'BEGIN { printf "%.3f %d", ns / 1e9, kib }'
}

printf "%10s %9s %9s %9s %11s %9s %13s %11s\n" points "log MB" "cat s" "cp s" "convert s" \
    "conv/cp" "convert KiB" "cp KiB"
for points in "${SIZES[@]}"; do
    log="$DATA/track-$points.log"
    [ -s "$log" ] || "$BUILD_DIR/bin/make_track_log" "$points" >"$log"
    megabytes=$(awk -v b="$(stat -c %s "$log")" 'BEGIN { printf "%.1f", b / 1048576 }')
    cat "$log" >/dev/null  # warm the page cache, as for every tool below
    read -r cat_s _ <<<"$(measure sh -c 'cat "$1" > /dev/null' sh "$log")"
    read -r cp_s cp_kib <<<"$(measure cp --reflink=never "$log" "$DATA/copy.log")"
    read -r conv_s conv_kib <<<"$(measure "$BUILD_DIR/bin/trelvar2kml-cli" -f -n bench \
        -o "$DATA/track.kml" "$log")"
    ratio=$(awk -v a="$conv_s" -v b="$cp_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf "%10s %9s %9s %9s %11s %9s %13s %11s\n" "$points" "$megabytes" "$cat_s" "$cp_s" \
        "$conv_s" "$ratio" "$conv_kib" "$cp_kib"
    rm -f "$DATA/copy.log" "$DATA/track.kml"
done

# The Windows edition under Wine, when it is built and Wine is installed: the same conversions
# by build-windows/bin/trelvar2kml-cli.exe beside the Linux command line's, in a throw-away
# prefix with one wineserver kept running. Wine's own start-up (`--version`) is shown apart and
# also taken off the conversion ("net"); the goal is at most 3 times the Linux time.
WINDOWS_CLI="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}/bin/trelvar2kml-cli.exe"
if [ -x "$WINDOWS_CLI" ] && command -v wine >/dev/null; then
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    WINEPREFIX="$(mktemp -d)"
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    wineserver -p
    wine wineboot --init >/dev/null 2>&1 </dev/null
    read -r start_s _ <<<"$(measure wine "$WINDOWS_CLI" --version)"
    echo
    echo "Windows edition under Wine (wine-$(wine --version | sed 's/^wine-//')); Wine start-up" \
        "with a running wineserver: $start_s s"
    printf "%10s %11s %11s %11s %9s %13s\n" points "linux s" "wine s" "wine net s" "net/linux" \
        "wine KiB"
    for points in "${SIZES[@]}"; do
        log="$DATA/track-$points.log"
        cat "$log" >/dev/null
        read -r linux_s _ <<<"$(measure "$BUILD_DIR/bin/trelvar2kml-cli" -f -n bench \
            -o "$DATA/track.kml" "$log")"
        read -r wine_s wine_kib <<<"$(measure wine "$WINDOWS_CLI" -f -n bench \
            -o "$DATA/track.kml" "$log")"
        net_s=$(awk -v a="$wine_s" -v b="$start_s" 'BEGIN { printf "%.3f", (a > b ? a - b : 0) }')
        ratio=$(awk -v a="$net_s" -v b="$linux_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        printf "%10s %11s %11s %11s %9s %13s\n" "$points" "$linux_s" "$wine_s" "$net_s" "$ratio" \
            "$wine_kib"
        rm -f "$DATA/track.kml"
    done
fi
