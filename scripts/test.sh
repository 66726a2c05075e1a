#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the whole suite (core, command line, fault injection, real KML readers, hostile inputs,
#      the window on the offscreen platform and on Xvfb under openbox);
#   2. the web page, built with emscripten and driven in headless Chromium
#      (scripts/test-web.sh): its documents against the command line's bytes;
#   3. the Windows edition, cross-built with mingw-w64 and tested under Wine;
#   4. the whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   5. the log fuzzer for FUZZ_SECONDS (default 60) from the seed corpus;
#   6. the release packages: the .deb installed into a fresh Debian 12, the Windows installer
#      and zip under Wine (scripts/test-packages.sh).
# Any failure or sanitizer report fails the run, at the first stage that fails; the closing line
# counts the stages that ran.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

stages_passed=0
fuzz_work=""
finish() {
    local status=$?
    [ -n "$fuzz_work" ] && rm -rf "$fuzz_work"
    [ "$status" -ne 0 ] && echo "stages: $stages_passed passed, 1 failed"
    exit "$status"
}
trap finish EXIT

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" \
    "${WEB_PACKAGES[@]}"
jobs="$(nproc)"

echo "== Tests"
build "$BUILD_DIR"
(cd "$BUILD_DIR" && ctest --output-on-failure --parallel "$jobs")
stages_passed=$((stages_passed + 1))

echo "== The web page in headless Chromium"
web_start=$SECONDS
bash "$ROOT/scripts/test-web.sh"
echo "Web stage: $((SECONDS - web_start)) s"
stages_passed=$((stages_passed + 1))

echo "== The Windows edition under Wine"
windows_start=$SECONDS
bash "$ROOT/scripts/build-windows.sh" --test
echo "Windows stage: $((SECONDS - windows_start)) s"
stages_passed=$((stages_passed + 1))

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVAR_SANITIZE=ON
(cd "$ROOT/build-asan" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure --parallel "$jobs")
stages_passed=$((stages_passed + 1))

echo "== Fuzzing the log reader for ${FUZZ_SECONDS:-60} s"
CC=clang CXX=clang++ build "$ROOT/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRELVAR_FUZZ=ON -DTRELVAR_SANITIZE=ON -DTRELVAR_BUILD_GUI=OFF
fuzz_work="$(mktemp -d)"
mkdir -p "$fuzz_work/corpus" "$fuzz_work/findings"
"$ROOT/build-fuzz/bin/log_fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$fuzz_work/findings/" \
    "$fuzz_work/corpus" "$ROOT/fuzz/corpus" 2>"$fuzz_work/log" || {
    tail -n 60 "$fuzz_work/log"
    echo "The fuzzer found a problem; the input that shows it:"
    ls "$fuzz_work/findings"
    exit 1
}
grep -E "^stat::number_of_executed_units|Done [0-9]+ runs" "$fuzz_work/log"
echo "fuzz: 1 passed, 0 failed"
stages_passed=$((stages_passed + 1))

echo "== The release packages"
bash "$ROOT/scripts/test-packages.sh"
stages_passed=$((stages_passed + 1))
echo "stages: $stages_passed passed, 0 failed"
