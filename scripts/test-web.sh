#!/usr/bin/env bash
# Builds the web page (scripts/build-web.sh) and drives it in headless Chromium
# (tests/web/page_test.mjs): its documents against the command line's bytes, its words, its
# drawing, its requests, a million-point log, the keyboard and narrow windows. Needs the
# command line and the log generator of the native build ($BUILD_DIR, built by scripts/test.sh
# first).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${WEB_PACKAGES[@]}"
bash "$ROOT/scripts/build-web.sh"
web_test_tools
node "$ROOT/tests/web/page_test.mjs" --page "${WEB_BUILD_DIR:-$ROOT/build-web}/trelvar2kml.html" \
    --cli "$BUILD_DIR/bin/trelvar2kml-cli" --make-log "$BUILD_DIR/bin/make_track_log"
