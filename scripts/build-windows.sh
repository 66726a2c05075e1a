#!/usr/bin/env bash
# Cross-builds the Windows edition (the conversion core, trelvar2kml-cli.exe, the window
# Trelvar2kml.exe and the test programs) into build-windows/ with mingw-w64. With --test it
# also runs the tests under Wine: ctest over the Windows test programs (the window's on a
# virtual display), then the Windows command line against the Linux one, and Ctrl+C during a
# run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
WINDOWS_BUILD_DIR="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
cmake -S "$ROOT" -B "$WINDOWS_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$WINDOWS_BUILD_DIR" --parallel "$(nproc)"

# Nothing but Windows' own DLLs may be needed.
for program in trelvar2kml-cli.exe Trelvar2kml.exe; do
    dlls="$(x86_64-w64-mingw32-objdump -p "$WINDOWS_BUILD_DIR/bin/$program" |
        sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
    unexpected="$(grep -v -x -E 'kernel32\.dll|msvcrt\.dll|api-ms-win-.*\.dll|ucrtbase\.dll|advapi32\.dll|user32\.dll|shell32\.dll|ws2_32\.dll|gdi32\.dll|comctl32\.dll|comdlg32\.dll' <<<"$dlls" || true)"
    if [ -n "$unexpected" ]; then
        echo "$program needs DLLs that Windows does not have: $unexpected" >&2
        exit 1
    fi
done

[ "${1:-}" = "--test" ] || exit 0

# One throw-away Wine prefix for the run, with a wineserver kept alive for it: every test
# program is a Wine process, and each would otherwise start (and stop) a server of its own.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX="$(mktemp -d)"
# The window tests may change this prefix's settings (resolution, fonts); it is ours to spoil.
export TRELVAR_SCRATCH_WINEPREFIX="$WINEPREFIX"
scratch=("$WINEPREFIX")
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "${scratch[@]}"
}
trap cleanup EXIT
wineserver -p
wine wineboot --init >/dev/null 2>&1
# A test is run a second time if it fails: now and then a Wine process dies before the test
# program's first line (seen as a failure with no output at all). A real failure fails twice.
(cd "$WINDOWS_BUILD_DIR" && ctest --output-on-failure --parallel "$(nproc)" --repeat until-pass:2)

# Wine keeps the read-only attribute in the permission bits, which root ignores: those tests
# (the file layer's and the command line's) run again as an ordinary user, in a prefix of that
# user's own, and must not be skipped.
if [ "$(id -u)" -eq 0 ]; then
    user_prefix="$(mktemp -d)"
    scratch+=("$user_prefix")
    # The programs run from a copy the user can reach: the checkout may lie below a folder only
    # root may enter (a clone into `mktemp -d`, say).
    user_bin="$user_prefix/bin"
    mkdir "$user_bin"
    for program in conversion_tests cli_win32_tests trelvar2kml-cli file_holder; do
        cp "$WINDOWS_BUILD_DIR/bin/$program.exe" "$user_bin/"
    done
    chown -R nobody:nogroup "$user_prefix"
    readonly_log="$(runuser -u nobody -- env HOME="$user_prefix" WINEPREFIX="$user_prefix" \
        sh -c 'wineserver -p; status=0
               for program in "$@"; do
                   wine "$program" --gtest_filter="*ReadOnly*" || status=1
               done
               wineserver -k; exit $status' sh "$user_bin/conversion_tests.exe" \
        "$user_bin/cli_win32_tests.exe" 2>&1)" || {
        echo "$readonly_log"
        exit 1
    }
    if grep -q "SKIPPED\|0 tests" <<<"$readonly_log" ||
        [ "$(grep -c '^\[       OK' <<<"$readonly_log")" -lt 2 ]; then
        echo "$readonly_log"
        echo "the read-only tests did not run as an ordinary user" >&2
        exit 1
    fi
    echo "read-only output as an ordinary user: $(grep -c '^\[       OK' <<<"$readonly_log") passed"
fi

# The Windows command line against the Linux one (the test suite's build, or one of its own),
# on the examples and on a generated log long enough to cross many read chunks, and for the
# simplified documents a sparse flight and a walk across the North Pole.
linux_bin="$BUILD_DIR/bin"
if [ ! -x "$linux_bin/trelvar2kml-cli" ] || [ ! -x "$linux_bin/make_track_log" ]; then
    cmake -S "$ROOT" -B "$WINDOWS_BUILD_DIR/linux" -DCMAKE_BUILD_TYPE=Release \
        -DTRELVAR_BUILD_GUI=OFF >/dev/null
    cmake --build "$WINDOWS_BUILD_DIR/linux" --parallel "$(nproc)" \
        --target trelvar2kml-cli make_track_log
    linux_bin="$WINDOWS_BUILD_DIR/linux/bin"
fi
logs="$(mktemp -d)"
scratch+=("$logs")
"$linux_bin/make_track_log" 300000 >"$logs/generated.log"
"$linux_bin/make_track_log" 20000 flight >"$logs/flight.log"
"$linux_bin/make_track_log" 20000 pole >"$logs/pole.log"
# Saved by Notepad as UTF-8 (a byte-order mark first), with lines of one space.
printf '\xEF\xBB\xBF# two columns\r\n55.7558 37.6173\r\n55.7600 37.6200\r\n55.77 \r\nx\r\n' \
    >"$logs/notepad-two-columns.log"
# Pauses, a jump across the 180th meridian, a time going back and a line without a point,
# for the segments (every point of the generated log follows the last by a second).
printf '%s\r\n' '# gaps' '-16.5 179.999 2008-06-01 12:00:00' '-16.5 -179.999 2008-06-01 12:00:30' \
    '-16.5 -179.99 2008-06-01 12:10:00' 'no point' '-16.4 -179.99 2008-06-01 11:00:00' \
    '-16.4 -179.98' '-16.3 -179.98 2008-06-01 11:30:00.5' >"$logs/gaps.log"
bash "$ROOT/tests/cli/windows/same_bytes.sh" "$WINDOWS_BUILD_DIR/bin/trelvar2kml-cli.exe" \
    "$linux_bin/trelvar2kml-cli" "$ROOT"/examples/*.log "$logs/generated.log" \
    "$logs/notepad-two-columns.log" "$logs/gaps.log" "$logs/flight.log" "$logs/pole.log"
bash "$ROOT/tests/cli/windows/interrupt.sh" "$WINDOWS_BUILD_DIR/bin/trelvar2kml-cli.exe"
