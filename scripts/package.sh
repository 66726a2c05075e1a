#!/usr/bin/env bash
# Installs what is missing, builds the release with Debian's hardening flags into
# build-package/ and writes the packages into dist/:
#   trelvar2kml_VERSION_amd64.deb    (CPack's DEB generator)
# Each package is one function below; a new one (the Windows installer and zip) is another
# function, called at the end.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PACKAGE_BUILD_DIR="${PACKAGE_BUILD_DIR:-$ROOT/build-package}"
DIST_DIR="$ROOT/dist"

package_debian() {
    install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    # The flags Debian builds its own packages with: fortified sources, stack protector,
    # read-only relocations bound at start-up (lintian checks the binaries for them).
    local cxxflags ldflags
    cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) \
$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)"
    ldflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
    cmake -S "$ROOT" -B "$PACKAGE_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
    cmake --build "$PACKAGE_BUILD_DIR" --parallel "$(nproc)" \
        --target trelvar2kml trelvar2kml-cli release_files
    rm -rf "$PACKAGE_BUILD_DIR/packages"
    (cd "$PACKAGE_BUILD_DIR" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
    mkdir -p "$DIST_DIR"
    cp "$PACKAGE_BUILD_DIR"/packages/*.deb "$DIST_DIR/"
}

package_debian
# Windows packages: to come, as package_windows.
echo "Packages in $DIST_DIR:"
ls -l "$DIST_DIR"
