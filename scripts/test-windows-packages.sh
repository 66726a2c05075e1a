#!/usr/bin/env bash
# Tests the Windows packages the way a user gets them, under Wine in a throw-away prefix. A
# stage of scripts/test-packages.sh, which packs first and passes --packed; alone, it packs
# the Windows packages itself (scripts/package.sh windows).
#   1. setup.exe /S installs per user: every new file under the user's profile, every registry
#      key under HKCU (Wine runs everything as an administrator, so where things land is the
#      proof); the Start-menu shortcut starts the window, which shows "MainForm" (Xvfb); the
#      installed trelvar2kml-cli.exe writes the same bytes as the Linux command line; the
#      user's PATH is untouched; the silent uninstaller removes every installed file and the
#      "Apps and features" entry.
#   2. With /ADDTOPATH, a user PATH of 2,000 characters (longer than an NSIS string) keeps all
#      of its entries and gains the program's folder once; uninstalling removes exactly that.
#   3. The zip unpacks to programs that run from any folder.
#   Both carry the README as README.txt for Notepad: a byte-order mark and CR LF line ends.
# Silent installs need no display; only the window's check starts Xvfb.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" \
    "${WINDOWS_PACKAGE_PACKAGES[@]}" unzip xdotool
DIST_DIR="$ROOT/dist"
WINDOWS_BUILD_DIR="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
stage_start=$SECONDS

if [ "${1:-}" != "--packed" ]; then
    echo "== Packing"
    bash "$ROOT/scripts/package.sh" windows >/dev/null
fi
version="$(sed -n 's/^project(trelvar2kml VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
setup="$DIST_DIR/trelvar2kml-$version-windows-x64-setup.exe"
zip_file="$DIST_DIR/trelvar2kml-$version-windows-x64.zip"
for file in "$setup" "$zip_file"; do
    [ -f "$file" ] || { echo "missing: $file"; exit 1; }
    echo "$(basename "$file"), $(stat -c %s "$file") bytes"
done

# The Linux command line the Windows one must agree with: the release build's, the test
# suite's, or one built here.
linux_cli=""
for candidate in "${PACKAGE_BUILD_DIR:-$ROOT/build-package}/bin/trelvar2kml-cli" \
    "$BUILD_DIR/bin/trelvar2kml-cli"; do
    [ -x "$candidate" ] && { linux_cli="$candidate"; break; }
done
if [ -z "$linux_cli" ]; then
    cmake -S "$ROOT" -B "$WINDOWS_BUILD_DIR/linux" -DCMAKE_BUILD_TYPE=Release \
        -DTRELVAR_BUILD_GUI=OFF >/dev/null
    cmake --build "$WINDOWS_BUILD_DIR/linux" --parallel "$(nproc)" --target trelvar2kml-cli \
        >/dev/null
    linux_cli="$WINDOWS_BUILD_DIR/linux/bin/trelvar2kml-cli"
fi

work="$(mktemp -d)"
xvfb_pid=""
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No desktop entries or menus for the test machine from what the installer does in the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY
mkdir -p "$WINEPREFIX"
step_start=$SECONDS
wine wineboot --init >/dev/null 2>&1
wineserver -w
echo "Wine prefix: $((SECONDS - step_start)) s"

# Runs a Windows program and waits until every process it started (an uninstaller runs as a
# copy of itself in %TEMP%) has ended and Wine has written the registry files.
run_wine() {
    wine "$@"
    local status=$?
    wineserver -w
    return "$status"
}

# with_display COMMAND...: runs the command on a private Xvfb screen, then ends every Wine
# process it left (the windows it opened).
with_display() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    local status=0
    DISPLAY=":$(cat "$work/display")" "$@" || status=$?
    wineserver -k 2>/dev/null || true
    wineserver -w
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    return "$status"
}
# start_and_find_window TITLE COMMAND...: starts the Windows program and waits up to 60 s
# for a visible window with that title (an extended regular expression).
start_and_find_window() {
    local title="$1"
    shift
    wine "$@" >/dev/null 2>&1 &
    timeout 60 xdotool search --sync --onlyvisible --name "$title" >/dev/null
}

# What Wine's menu builder would write for a shortcut: desktop entries, menus, icons.
host_desktop_files() {
    find "$HOME/.local/share/applications" "$HOME/.local/share/icons" "$HOME/.config/menus" \
        "$HOME/Desktop" -iname '*trelvar*' 2>/dev/null | sort || true
}
host_desktop_files >"$work/host-desktop-before"

user="$(id -un)"
profile="$WINEPREFIX/drive_c/users/$user"
install_dir="$profile/AppData/Local/Programs/trelvar2kml"
windows_install_dir="C:\\users\\$user\\AppData\\Local\\Programs\\trelvar2kml"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Trelvar2kml.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\trelvar2kml'
installed_files=(Trelvar2kml.exe trelvar2kml-cli.exe README.txt LICENSE.txt trelvar2kml.html
                 examples/day1.log
                 licenses/mingw-w64.txt uninstall.exe)

# The prefix's files, without the temporary folders (an uninstaller's copy of itself stays
# there until Windows restarts) and Windows' own folder for per-user programs, which the
# installer creates when it is missing and which stays, as on Windows.
prefix_files() {
    (cd "$WINEPREFIX/drive_c" && find . |
        grep -v -E "^\./users/$user/(Temp|AppData/Local/Temp)(/|$)" |
        grep -v -x "\./users/$user/AppData/Local/Programs" | sort)
}

# The user's PATH as stored in the registry (HKCU\Environment), "" when there is none.
user_path() {
    wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p'
}
set_user_path() {
    run_wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null
}

# 2,000 characters: longer than any string makensis holds. The first entry shares the
# program folder's name as a prefix; it must survive the uninstaller's removal.
long_path="$windows_install_dir-old"
i=0
while [ ${#long_path} -lt 2000 ]; do
    long_path+=";C:\\Tools\\Toolkit $i\\bin"
    i=$((i + 1))
done
long_path="${long_path:0:2000}"
set_user_path "$long_path"

echo "== setup.exe /S"
is_64_bit_installer() {
    file "$setup" | grep -q "PE32+ executable (GUI) x86-64"
}
check "the installer is a 64-bit Windows program" is_64_bit_installer
check "without /S the installer opens its first page" \
    with_display start_and_find_window "^Trelvar2kml $version Setup: Installation Options\$" \
    "$setup"
prefix_files >"$work/files-before"
step_start=$SECONDS
check "setup.exe /S ends with status 0" run_wine "$setup" /S
echo "silent install: $((SECONDS - step_start)) s"

all_installed() {
    local file missing=0
    for file in "${installed_files[@]}"; do
        [ -f "$install_dir/$file" ] || { echo "missing: $file"; missing=1; }
    done
    return "$missing"
}
check "the program files are in %LOCALAPPDATA%\\Programs\\trelvar2kml" all_installed
check "the installed web page is the one built" \
    cmp "$install_dir/trelvar2kml.html" "${WEB_BUILD_DIR:-$ROOT/build-web}/trelvar2kml.html"

# README.txt is the README for Notepad: a UTF-8 byte-order mark (without it older Notepads
# read the non-ASCII characters in the ANSI code page), CR LF line ends, the same text.
readme_for_windows() {
    local readme="$1"
    [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
        { echo "$readme does not start with EF BB BF"; return 1; }
    if tail -c +4 "$readme" | grep -q -v $'\r$'; then
        echo "$readme has a line that does not end in CR LF"
        return 1
    fi
    [ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
        { echo "$readme does not end in CR LF"; return 1; }
    tail -c +4 "$readme" | sed 's/\r$//' | cmp - "$ROOT/README.md"
}
check "the installed README.txt has a byte-order mark, CR LF line ends and the README's text" \
    readme_for_windows "$install_dir/README.txt"

# Wine gives the installer an administrator's rights: only where it wrote shows that it
# asked for none.
only_under_profile() {
    local outside
    prefix_files >"$work/files-installed"
    outside="$(comm -13 "$work/files-before" "$work/files-installed" |
        grep -v "^\./users/$user/" || true)"
    [ -z "$outside" ] || { echo "outside the user's profile: $outside"; return 1; }
}
check "every installed file is under the user's profile" only_under_profile
registry_only_hkcu() {
    ! grep -qi trelvar2kml "$WINEPREFIX/system.reg" &&
        grep -qF '[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\trelvar2kml]' \
            "$WINEPREFIX/user.reg"
}
check "the registry keys are under HKCU only" registry_only_hkcu

apps_and_features_entry() {
    local entry
    entry="$(wine reg query "$uninstall_key" | tr -d '\r')"
    grep -qx " *DisplayName *REG_SZ *Trelvar2kml" <<<"$entry" &&
        grep -qx " *DisplayVersion *REG_SZ *$version" <<<"$entry" &&
        grep -qF "UninstallString    REG_SZ    \"$windows_install_dir\\uninstall.exe\"" \
            <<<"$entry" || { echo "$entry"; return 1; }
}
check "\"Apps and features\" lists Trelvar2kml $version with its uninstaller" \
    apps_and_features_entry

shortcut_to_window() {
    [ -f "$shortcut" ] &&
        strings -e l "$shortcut" | grep -qiF "$windows_install_dir\\Trelvar2kml.exe"
}
check "the Start-menu shortcut points at the window" shortcut_to_window

path_untouched() {
    [ "$(user_path)" = "$long_path" ]
}
check "the silent install leaves the user's PATH as it was" path_untouched

installed_cli_same_bytes() {
    bash "$ROOT/tests/cli/windows/same_bytes.sh" "$install_dir/trelvar2kml-cli.exe" "$linux_cli" \
        "$ROOT/examples/day1.log" >"$work/same_bytes.log" 2>&1 ||
        { cat "$work/same_bytes.log"; return 1; }
    [ "$(wine "$install_dir/trelvar2kml-cli.exe" --version | tr -d '\r')" = \
        "trelvar2kml-cli $version" ]
}
check "the installed trelvar2kml-cli.exe writes the Linux command line's bytes" \
    installed_cli_same_bytes

# The shortcut opened the way Explorer opens it; the window's caption is "MainForm".
check "the Start-menu shortcut starts the window (MainForm)" \
    with_display start_and_find_window "^MainForm\$" start /unix "$shortcut"

echo "== uninstall.exe /S"
check "uninstall.exe /S ends with status 0" run_wine "$install_dir/uninstall.exe" /S
nothing_left() {
    prefix_files >"$work/files-after"
    diff "$work/files-before" "$work/files-after"
}
check "the uninstaller removes every installed file and the shortcut" nothing_left
# Nothing in the registry names the program any more, but for the test's own PATH entries.
no_entry_left() {
    local left
    left="$(cat "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" | grep -i trelvar2kml |
        grep -v '^"Path"=' || true)"
    [ -z "$left" ] || { echo "$left"; return 1; }
}
check "the uninstaller removes the \"Apps and features\" entry" no_entry_left
check "the user's PATH is still as it was" path_untouched

echo "== The PATH option (/ADDTOPATH) with a user PATH of ${#long_path} characters"
check "setup.exe /S /ADDTOPATH ends with status 0" run_wine "$setup" /S /ADDTOPATH
path_has_folder_once() {
    local got
    got="$(user_path)"
    [ "$got" = "$long_path;$windows_install_dir" ] ||
        { echo "PATH (${#got} characters) is not the old one plus the folder"; return 1; }
}
check "the PATH keeps all of its 2,000 characters and gains the program folder" \
    path_has_folder_once
check "installing again with /ADDTOPATH adds no second entry" run_wine "$setup" /S /ADDTOPATH
check "the PATH still has the program folder once" path_has_folder_once
check "uninstall.exe /S ends with status 0" run_wine "$install_dir/uninstall.exe" /S
check "the uninstaller removes exactly the program folder from the PATH" path_untouched
check "nothing of the program is left" nothing_left
check "nor in the registry" no_entry_left

# path_round_trip BEFORE AFTER_INSTALL: the user's PATH before (unset when "-"), as the
# installer with /ADDTOPATH must leave it, and as it must be again after uninstalling.
path_round_trip() {
    local before="$1" after_install="$2"
    if [ "$before" = - ]; then
        run_wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1
        before=""
    else
        set_user_path "$before"
    fi
    run_wine "$setup" /S /ADDTOPATH || return 1
    local got
    got="$(user_path)"
    [ "$got" = "$after_install" ] || { echo "after installing: \"$got\""; return 1; }
    run_wine "$install_dir/uninstall.exe" /S || return 1
    got="$(user_path)"
    [ "$got" = "$before" ] || { echo "after uninstalling: \"$got\""; return 1; }
}
upper_install_dir="$(tr 'a-z' 'A-Z' <<<"$windows_install_dir")"
check "PATH option, no user PATH: the folder alone, then none" \
    path_round_trip - "$windows_install_dir"
check "PATH option, a PATH ending in \";\": the folder before that \";\", then as it was" \
    path_round_trip 'C:\Tools;' "C:\\Tools;$windows_install_dir;"
check "PATH option, the folder there already in capitals: nothing added or removed" \
    path_round_trip "C:\\Tools;$upper_install_dir" "C:\\Tools;$upper_install_dir"

# A folder the installer did not add is not the uninstaller's to remove.
user_added_entry_stays() {
    set_user_path "$windows_install_dir;$long_path" &&
        run_wine "$setup" /S /ADDTOPATH && run_wine "$install_dir/uninstall.exe" /S &&
        [ "$(user_path)" = "$windows_install_dir;$long_path" ]
}
check "an entry the user had before stays after uninstalling" user_added_entry_stays

echo "== The zip"
zip_lists_the_files() {
    local listed expected
    listed="$(unzip -Z1 "$zip_file" | grep -v '/$' | sort)"
    expected="$(printf "trelvar2kml-$version-windows-x64/%s\n" "${installed_files[@]}" |
        grep -v uninstall.exe | sort)"
    [ "$listed" = "$expected" ] || { diff <(echo "$expected") <(echo "$listed"); return 1; }
}
check "the zip holds both programs, README, LICENSE, the web page, the example and the MinGW notices" \
    zip_lists_the_files
mingw_notices() {
    local notices="$work/notices.txt"
    unzip -p "$zip_file" "trelvar2kml-$version-windows-x64/licenses/mingw-w64.txt" >"$notices"
    grep -q "^Files: mingw-w64-crt/" "$notices" &&
        grep -q "^Files: mingw-w64-libraries/winpthreads/" "$notices"
}
check "the notices cover the MinGW-w64 runtime and winpthreads" mingw_notices
zip_readme() {
    unzip -p "$zip_file" "trelvar2kml-$version-windows-x64/README.txt" >"$work/README.txt" &&
        readme_for_windows "$work/README.txt"
}
check "the zip's README.txt has a byte-order mark, CR LF line ends and the README's text" \
    zip_readme
# Unpacked into a folder with a space in its name (as under "Program Files" or "Downloads of
# Jane Doe") and run from the log's own folder, far from the program's.
zip_cli_runs_anywhere() {
    local unpacked="$work/Downloaded here"
    mkdir -p "$unpacked" "$work/zip-run/linux" "$work/zip-run/windows"
    unzip -q "$zip_file" -d "$unpacked" || return 1
    cp "$ROOT/examples/day1.log" "$work/zip-run/linux/"
    cp "$ROOT/examples/day1.log" "$work/zip-run/windows/"
    (cd "$work/zip-run/linux" && "$linux_cli" -n 'Day one' day1.log) &&
        (cd "$work/zip-run/windows" &&
            wine "$unpacked/trelvar2kml-$version-windows-x64/trelvar2kml-cli.exe" \
                -n 'Day one' day1.log) &&
        cmp "$work/zip-run/linux/day1.kml" "$work/zip-run/windows/day1.kml"
}
check "the unpacked trelvar2kml-cli.exe runs from another folder, same bytes" \
    zip_cli_runs_anywhere

# winemenubuilder turned off: the installs above left nothing on the test machine's own desktop.
nothing_on_host_desktop() {
    local found
    found="$(host_desktop_files | comm -13 "$work/host-desktop-before" -)"
    [ -z "$found" ] || { echo "$found"; return 1; }
}
check "no desktop entry, menu or icon of the program on the test machine" \
    nothing_on_host_desktop

echo "Windows packages: $passed passed, $failed failed, $((SECONDS - stage_start)) s"
[ "$failed" -eq 0 ]
