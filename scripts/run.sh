#!/usr/bin/env bash
# Installs what is missing, builds, and converts the sample log in examples/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}"
build

"$BUILD_DIR/bin/trelvar2kml-cli" -f -n "Moscow walk" -o "$BUILD_DIR/day1.kml" "$ROOT/examples/day1.log"
echo "Converted $ROOT/examples/day1.log into $BUILD_DIR/day1.kml"
