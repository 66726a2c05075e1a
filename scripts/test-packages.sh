#!/usr/bin/env bash
# Tests the release packages the way a user gets them. A stage of scripts/test.sh that also
# runs alone:
#   1. builds the packages (the .deb, the Windows installer and zip) with scripts/package.sh;
#   2. runs the validators: desktop-file-validate, appstreamcli and lintian (errors and
#      warnings fail), and reads the changelog back with dpkg-parsechangelog;
#   3. makes a fresh, minimal Debian 12 with debootstrap (in build-package/, never cached)
#      and installs the .deb there with apt-get --no-install-recommends, so that a missing
#      dependency shows (this machine has Qt and would hide it); there the command line
#      converts the example log to the same bytes as the build tree's, the window starts
#      with nothing but the package's dependencies and shows "MainForm" under Xvfb, the
#      manual page renders, the desktop entry, icon, metadata and completion are where the
#      desktop and bash look for them; then apt-get remove leaves none of the package's files.
#   4. tests the Windows installer and zip under Wine (scripts/test-windows-packages.sh).
# MIRROR names the Debian mirror; by default it is the one this machine's apt takes bookworm's
# main from, and with none over http(s) debootstrap uses its own default.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${PACKAGE_TEST_PACKAGES[@]}"
MIRROR="${MIRROR:-$(apt_bookworm_mirror || true)}"
PACKAGE_BUILD_DIR="${PACKAGE_BUILD_DIR:-$ROOT/build-package}"
export PACKAGE_BUILD_DIR
stage_start=$SECONDS

echo "== Packing"
mkdir -p "$PACKAGE_BUILD_DIR"
bash "$ROOT/scripts/package.sh" >"$PACKAGE_BUILD_DIR/package.log" 2>&1 || {
    cat "$PACKAGE_BUILD_DIR/package.log"
    exit 1
}
debs=("$PACKAGE_BUILD_DIR"/packages/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one .deb, found: ${debs[*]}"; exit 1; }
deb="${debs[0]}"
package="$(dpkg-deb -f "$deb" Package)"
echo "$(basename "$deb"), $(stat -c %s "$deb") bytes"

work="$PACKAGE_BUILD_DIR/package-test"
chroot_dir="$work/debian12"

# Unmounts whatever is mounted inside the chroot, deepest first, and only then deletes it,
# never following a mount into the machine's own /dev.
cleanup() {
    local mount_point
    for mount_point in $(awk -v root="$chroot_dir/" 'index($2, root) == 1 { print $2 }' \
        /proc/mounts | sort -r); do
        umount "$mount_point" 2>/dev/null || umount --lazy "$mount_point"
    done
    if awk -v root="$chroot_dir/" 'index($2, root) == 1 { found = 1 } END { exit !found }' \
        /proc/mounts; then
        echo "still mounted under $chroot_dir; left in place"
        return
    fi
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
# A signal ends the script through exit, so that the EXIT trap undoes the mounts.
trap 'exit 130' INT TERM HUP
# Ends any leftover of an interrupted run before starting afresh.
cleanup
mkdir -p "$work/unpacked"

echo "== Validators"
dpkg-deb -x "$deb" "$work/unpacked"
check "desktop-file-validate" desktop-file-validate \
    "$work/unpacked/usr/share/applications/$package.desktop"
check "appstreamcli validate" appstreamcli validate --no-net \
    "$work"/unpacked/usr/share/metainfo/*.metainfo.xml
# Lintian warns once that it runs as root; its own findings are listed.
lintian_report() {
    local status=0
    lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || status=$?
    grep -v "running with root privileges" "$work/lintian.txt" || true
    return "$status"
}
check "lintian: no errors or warnings" lintian_report

# Debian's tools read the changelog as they parse it: no complaint, and its newest stanza is the
# package's own version with a date.
changelog_parses() {
    local parsed
    zcat "$work/unpacked/usr/share/doc/$package/changelog.gz" >"$work/changelog"
    parsed="$(dpkg-parsechangelog -l "$work/changelog" 2>&1)" || { echo "$parsed"; return 1; }
    grep -qx "Version: $(dpkg-deb -f "$deb" Version)" <<<"$parsed" &&
        grep -qE "^Date: [A-Z][a-z]{2}, " <<<"$parsed" && ! grep -q "warning" <<<"$parsed" ||
        { echo "$parsed"; return 1; }
}
check "dpkg-parsechangelog reads the changelog" changelog_parses

echo "== A fresh Debian 12 (${MIRROR:-the default mirror of debootstrap})"
step_start=$SECONDS
debootstrap --variant=minbase bookworm "$chroot_dir" ${MIRROR:+"$MIRROR"} \
    >"$work/debootstrap.log" 2>&1 || {
    tail -n 30 "$work/debootstrap.log"
    exit 1
}
echo "debootstrap: $((SECONDS - step_start)) s"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
mount -t proc proc "$chroot_dir/proc"
mount --bind /dev "$chroot_dir/dev"
mount --bind /dev/pts "$chroot_dir/dev/pts"

in_chroot() {
    chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
apt_install() {
    in_chroot apt-get install -y -qq --no-install-recommends "$@" >"$work/apt.log" 2>&1 || {
        tail -n 30 "$work/apt.log"
        return 1
    }
}
# Every path on the chroot's own file system, for comparing before and after.
file_list() {
    in_chroot find / -xdev -path /proc -prune -o -print | sort
}

step_start=$SECONDS
in_chroot apt-get update -qq
file_list >"$work/files-before"
cp "$deb" "$chroot_dir/tmp/"
check "apt-get install --no-install-recommends ./$(basename "$deb")" \
    apt_install "/tmp/$(basename "$deb")"
echo "installing the package and its dependencies: $((SECONDS - step_start)) s"
in_chroot dpkg-query -L "$package" >"$work/package-files"

echo "== Only the package's dependencies installed"
libraries_found() {
    ! in_chroot ldd /usr/bin/trelvar2kml /usr/bin/trelvar2kml-cli | grep "not found"
}
check "every library the programs link is installed" libraries_found

same_kml() {
    mkdir -p "$work/host" "$chroot_dir/tmp/convert"
    cp "$ROOT/examples/day1.log" "$work/host/"
    cp "$ROOT/examples/day1.log" "$chroot_dir/tmp/convert/"
    "$PACKAGE_BUILD_DIR/bin/trelvar2kml-cli" "$work/host/day1.log" &&
        in_chroot trelvar2kml-cli /tmp/convert/day1.log &&
        cmp "$work/host/day1.kml" "$chroot_dir/tmp/convert/day1.kml"
}
check "installed trelvar2kml-cli converts day1.log to the build tree's bytes" same_kml

# The version is set once in the build; the package and the program must agree on it.
same_version() {
    local version
    version="$(in_chroot trelvar2kml-cli --version)"
    [ "$version" = "trelvar2kml-cli $(dpkg-deb -f "$deb" Version)" ] ||
        { echo "$version"; return 1; }
}
check "trelvar2kml-cli --version names the package's version" same_version

check "the web page is installed, the one built" \
    cmp "$chroot_dir/usr/share/trelvar2kml/trelvar2kml.html" \
    "${WEB_BUILD_DIR:-$ROOT/build-web}/trelvar2kml.html"

# Still running after 5 s means Qt found a platform plugin, its libraries and a font.
window_starts_offscreen() {
    local status=0
    in_chroot env QT_QPA_PLATFORM=offscreen timeout 5 trelvar2kml >"$work/window.log" 2>&1 ||
        status=$?
    [ "$status" -eq 124 ] || { cat "$work/window.log"; return 1; }
}
check "the window starts (offscreen platform)" window_starts_offscreen

echo "== The desktop"
step_start=$SECONDS
apt_install xvfb xauth xdotool x11-utils man-db
echo "installing the test tools: $((SECONDS - step_start)) s"

window_shows_main_form() {
    in_chroot xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        export XDG_RUNTIME_DIR="$(mktemp -d)"
        trelvar2kml & program=$!
        window=$(timeout 30 xdotool search --sync --onlyvisible --name "^MainForm\$" | head -n 1)
        [ -n "$window" ] && xprop -id "$window" WM_CLASS | grep -q "\"trelvar2kml\""
        status=$?
        kill "$program"
        wait "$program" 2>/dev/null
        exit "$status"'
}
check "the window shows MainForm under Xvfb" window_shows_main_form

man_page_renders() {
    in_chroot env MANWIDTH=80 man --warnings trelvar2kml-cli >"$work/man.txt" \
        2>"$work/man.err" &&
        [ ! -s "$work/man.err" ] && grep -q -- "--force" "$work/man.txt" &&
        grep -q "EXIT STATUS" "$work/man.txt" || { cat "$work/man.err"; return 1; }
}
check "man trelvar2kml-cli renders without warnings" man_page_renders

# Where a desktop looks: the entry in $XDG_DATA_DIRS/applications, its Exec on the PATH, its
# Icon in the hicolor theme, the metadata in /usr/share/metainfo.
desktop_finds_it() {
    local entry="$chroot_dir/usr/share/applications/$package.desktop"
    [ -f "$entry" ] || return 1
    local exec icon
    exec="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
    icon="$(sed -n 's/^Icon=//p' "$entry")"
    in_chroot sh -c "command -v '$exec'" >/dev/null &&
        compgen -G "$chroot_dir/usr/share/icons/hicolor/*/apps/$icon.png" >/dev/null &&
        compgen -G "$chroot_dir/usr/share/metainfo/*.metainfo.xml" >/dev/null
}
check "desktop entry, icon and metadata are where the desktop looks" desktop_finds_it

# bash-completion loads /usr/share/bash-completion/completions/COMMAND on first use.
completion_completes() {
    in_chroot bash -c '
        source /usr/share/bash-completion/completions/trelvar2kml-cli || exit 1
        mkdir -p /tmp/complete/sub && cd /tmp/complete && touch day1.log notes.txt
        # expect COMPLETIONS WORD...: completes the last word as bash would after the others.
        expect() {
            local expected="$1"
            shift
            COMP_WORDS=(trelvar2kml-cli "$@")
            COMP_CWORD=$#
            _trelvar2kml_cli
            local got=""
            [ ${#COMPREPLY[@]} -eq 0 ] || got="$(printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " ")"
            [ "$got" = "$expected" ] || { echo "after $*: \"$got\", not \"$expected\""; exit 1; }
        }
        expect "--force --format " --fo
        # Every option the installed program lists in its --help, so no list here goes stale.
        all="$(trelvar2kml-cli --help | grep -E "^ +-" |
            grep -oE "(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*" | tr -d " ," | sort | tr "\n" " ")"
        [ -n "$all" ] || { echo "no options in trelvar2kml-cli --help"; exit 1; }
        expect "$all" day1.log -
        expect "day1.log sub " ""
        expect "day1.log notes.txt sub " -o ""
        expect "day1.log notes.txt sub " --output ""
        expect "" --name ""
        touch -- -x.log
        expect "-x.log " -- -'
}
check "bash completion completes options, logs and output names" completion_completes

echo "== Removal"
in_chroot apt-get remove -y -qq "$package" >"$work/apt.log" 2>&1 || tail -n 30 "$work/apt.log"
file_list >"$work/files-after"
not_installed() {
    local status
    status="$(in_chroot dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    case "$status" in
        "" | *not-installed | *config-files) return 0 ;;
        *) echo "$status"; return 1 ;;
    esac
}
check "apt-get remove uninstalls the package" not_installed

# Each of the package's paths is gone, except folders that other packages still own.
package_files_gone() {
    local path left=0
    grep -qx /usr/bin/trelvar2kml-cli "$work/package-files" || return 1
    while IFS= read -r path; do
        [ "$path" = "/." ] && continue
        [ -e "$chroot_dir$path" ] || continue
        if [ -d "$chroot_dir$path" ] && in_chroot dpkg-query -S "$path" >/dev/null 2>&1; then
            continue
        fi
        echo "left behind: $path"
        left=1
    done <"$work/package-files"
    return "$left"
}
check "apt-get remove leaves none of the package's files" package_files_gone

# Nothing new named after the program outside the places that record what ran.
nothing_new_named_after_it() {
    local left
    left="$(comm -13 "$work/files-before" "$work/files-after" | grep "$package" |
        grep -vE '^/(tmp|root|var/lib/dpkg|var/cache|var/log)(/|$)')"
    [ -z "$left" ] || { echo "$left"; return 1; }
}
check "nothing named after the program stays behind" nothing_new_named_after_it

echo "Debian package: $passed passed, $failed failed, $((SECONDS - stage_start)) s"

echo "== The Windows installer and zip under Wine"
windows_status=0
bash "$ROOT/scripts/test-windows-packages.sh" --packed || windows_status=$?
echo "packages: $((SECONDS - stage_start)) s"
[ "$failed" -eq 0 ] && [ "$windows_status" -eq 0 ]
