#!/usr/bin/env bash
# Runs the Windows window's tests under Wine on a virtual display: one Xvfb, one throw-away
# Wine prefix with one persistent wineserver, the whole suite at 96 dpi and the layout tests
# again at 144 and 192 dpi (Wine's LogPixels setting, read by each new process).
#   run_window_tests.sh path/to/window_tests.exe [gtest options...]
set -euo pipefail
tests_exe="$1"
shift

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; no window manager, so nothing but the program moves its windows.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
start=$(date +%s%N)
elapsed() { echo "$(( ($(date +%s%N) - start) / 1000000 )) ms"; }
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
# Wine draws the frames itself, as Windows does; with no window manager to answer, hiding a
# window it believes managed would wait two seconds for the manager each time.
cat >"$work/settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"Decorated"="N"

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:00000060
REG
wine regedit /S "$(winepath -w "$work/settings.reg")" >/dev/null 2>&1
echo "Wine prefix ready in $(elapsed)"

set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

status=0
TRELVAR_DPI=96 wine "$tests_exe" "$@" || status=1
for dpi in 144 192; do
    set_dpi "$dpi"
    echo "== at $dpi dpi"
    TRELVAR_DPI=$dpi wine "$tests_exe" --gtest_filter='*LayoutAtDpi*' || status=1
done
echo "Window tests took $(elapsed) with Wine's start-up"
exit $status
