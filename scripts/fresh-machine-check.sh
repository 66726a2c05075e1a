#!/usr/bin/env bash
# Runs the whole test command (.ci/run) the way a fresh machine would: a minimal Debian 12 made
# with debootstrap in a temporary folder, a clean clone of the current commit, and an
# environment holding only PATH, HOME and CI=true (no LANG). The schemas go beside the clone
# as ../shared, read-only, from SHARED (default: ../shared beside this checkout).
# Not part of the test command or CI: it installs every tool into the new system and builds
# everything from scratch, which takes more than an hour. Needs root. MIRROR names the Debian
# mirror as for scripts/test-packages.sh. Whatever it mounts is undone on every exit.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ "$(id -u)" -eq 0 ] || { echo "debootstrap and chroot need root" >&2; exit 2; }
install_missing debootstrap git
MIRROR="${MIRROR:-$(apt_bookworm_mirror || true)}"
SHARED="${SHARED:-$ROOT/../shared}"
[ -d "$SHARED" ] || { echo "no schemas at $SHARED (set SHARED)" >&2; exit 2; }
commit="$(git -C "$ROOT" rev-parse HEAD)"
[ -z "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ] ||
    echo "note: changes not committed are not tested; the clone is of $commit"

work="$(mktemp -d "${TMPDIR:-/var/tmp}/fresh-machine.XXXXXX")"
chroot_dir="$work/debian12"
source_dir=/root/src/trelvar2kml
shared_dir=/root/src/shared

mounted_below() {
    awk -v root="$chroot_dir/" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r
}
# Ends what still runs inside the new system (an X server, a wineserver), unmounts its file
# systems deepest first, and only then deletes it, never following a mount into the machine's
# own /dev or into the schemas.
cleanup() {
    local status=$? process mount_point
    for process in /proc/[0-9]*; do
        case "$(readlink "$process/root" 2>/dev/null)" in
            "$chroot_dir" | "$chroot_dir"/*) kill -9 "${process#/proc/}" 2>/dev/null || true ;;
        esac
    done
    for mount_point in $(mounted_below); do
        umount "$mount_point" 2>/dev/null || umount --lazy "$mount_point"
    done
    if [ -n "$(mounted_below)" ]; then
        echo "still mounted under $chroot_dir; $work left in place"
    else
        rm -rf --one-file-system "$work"
    fi
    echo "fresh machine: $((SECONDS / 60)) min $((SECONDS % 60)) s, exit status $status"
}
trap cleanup EXIT
# A signal ends the script through exit, so that the EXIT trap undoes the mounts.
trap 'exit 130' INT TERM HUP

echo "== A fresh Debian 12 in $chroot_dir (${MIRROR:-the default mirror of debootstrap})"
debootstrap --variant=minbase bookworm "$chroot_dir" ${MIRROR:+"$MIRROR"} \
    >"$work/debootstrap.log" 2>&1 || {
    tail -n 30 "$work/debootstrap.log"
    exit 1
}
echo "debootstrap: $SECONDS s"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
# The machine's own trust of the network goes with it, as a real machine keeps it across a new
# checkout: the certificate authorities it adds to the system's (a proxy's, say), its bundle of
# them and npm's settings, without which the npm registry may not be reached from here.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    mkdir -p "$chroot_dir/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$chroot_dir/usr/local/share/ca-certificates/"
fi
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    mkdir -p "$chroot_dir/etc/ssl/certs"
    cp /etc/ssl/certs/ca-certificates.crt "$chroot_dir/etc/ssl/certs/"
fi
[ ! -f /etc/npmrc ] || cp /etc/npmrc "$chroot_dir/etc/npmrc"
mount -t proc proc "$chroot_dir/proc"
mount -t sysfs sysfs "$chroot_dir/sys"
mount --bind /dev "$chroot_dir/dev"
mount --bind /dev/pts "$chroot_dir/dev/pts"
# Qt's and Wine's shared memory; /dev/shm is a file system of its own on most machines.
if mountpoint -q /dev/shm; then
    mount --bind /dev/shm "$chroot_dir/dev/shm"
fi

echo "== A clean clone of $commit"
git clone --quiet --no-hardlinks "$ROOT" "$chroot_dir$source_dir"
git -C "$chroot_dir$source_dir" checkout --quiet --detach "$commit"
mkdir -p "$chroot_dir$shared_dir"
mount --bind "$SHARED" "$chroot_dir$shared_dir"
mount -o remount,bind,ro "$chroot_dir$shared_dir"

echo "== bash .ci/run with PATH, HOME and CI=true only"
chroot "$chroot_dir" /usr/bin/env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root CI=true \
    /bin/bash -c "cd '$source_dir' && bash .ci/run"
