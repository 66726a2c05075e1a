#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window. Without a display (a server or a
# container) the window runs on a virtual X display instead; stop it with Ctrl+C.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}"
build

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$BUILD_DIR/bin/trelvar2kml"
fi
install_missing xvfb xauth
echo "No display found: the window runs on a virtual display (Xvfb). Ctrl+C stops it."
echo "Without a display, convert with: $BUILD_DIR/bin/trelvar2kml-cli $ROOT/examples/day1.log"
exec xvfb-run -a "$BUILD_DIR/bin/trelvar2kml"
