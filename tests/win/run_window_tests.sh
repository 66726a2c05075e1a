#!/usr/bin/env bash
# Runs the Windows window's tests under Wine on a virtual display of their own (Xvfb, no
# window manager): the whole suite at 96 dpi, then the layout tests at 144 and 192 dpi (Wine's
# LogPixels setting, which each new process reads).
#   run_window_tests.sh path/to/window_tests.exe [gtest options...]
# Uses the caller's WINEPREFIX and its running wineserver when the caller says the prefix is a
# throw-away one (TRELVAR_SCRATCH_WINEPREFIX, as scripts/build-windows.sh --test sets it), and
# a throw-away prefix of its own otherwise: the tests change the prefix's settings.
set -euo pipefail
tests_exe="$1"
shift

work="$(mktemp -d)"
xvfb_pid=""
own_prefix=""
cleanup() {
    if [ -n "$own_prefix" ]; then
        wineserver -k 2>/dev/null || true
    else
        set_dpi 96 || true
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
start=$(date +%s%N)
elapsed() { echo "$((($(date +%s%N) - start) / 1000000)) ms"; }
set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        >/dev/null 2>&1
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${WINEPREFIX:-}" ] || [ "${TRELVAR_SCRATCH_WINEPREFIX:-}" != "$WINEPREFIX" ] ||
    [ ! -f "$WINEPREFIX/system.reg" ]; then
    own_prefix="$work/prefix"
    export WINEPREFIX="$own_prefix"
    mkdir -p "$WINEPREFIX"
    wineserver -p
    wineboot -i >/dev/null 2>&1
fi
# Debian's Wine 8 leaves its own fonts (fonts-wine) out of new prefixes, and the window's
# "MS Sans Serif" would fall back to whatever fontconfig offers.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp -n /usr/share/wine/fonts/* "$fonts/"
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
wine reg import "Z:${work//\//\\}\\settings.reg" >/dev/null 2>&1
echo "Wine ready in $(elapsed)"

status=0
TRELVAR_DPI=96 wine "$tests_exe" "$@" || status=1
for dpi in 144 192; do
    set_dpi "$dpi"
    echo "== at $dpi dpi"
    TRELVAR_DPI=$dpi wine "$tests_exe" --gtest_filter='*LayoutAtDpi*' || status=1
done
echo "Window tests took $(elapsed), Wine's start-up included"
exit $status
