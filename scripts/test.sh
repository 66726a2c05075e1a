#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}"
build
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)"
