#!/usr/bin/env bash
# Installs what is missing, builds the release and writes the packages into dist/:
#   trelvar2kml_VERSION_amd64.deb                    (CPack's DEB generator, in build-package/
#                                                      with Debian's hardening flags)
#   trelvar2kml-VERSION-windows-x64.zip              (the Windows edition, cross-built with
#   trelvar2kml-VERSION-windows-x64-setup.exe         mingw-w64 in build-windows/; NSIS)
# Each ships the web page beside the programs (scripts/build-web.sh, into build-web/).
# Each package is one function below. Arguments name the ones to make (debian, windows);
# without any, all.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PACKAGE_BUILD_DIR="${PACKAGE_BUILD_DIR:-$ROOT/build-package}"
DIST_DIR="$ROOT/dist"
WINDOWS_BUILD_DIR="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
WEB_PAGE="${WEB_BUILD_DIR:-$ROOT/build-web}/trelvar2kml.html"
bash "$ROOT/scripts/build-web.sh" >/dev/null

package_debian() {
    install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    # The flags Debian builds its own packages with: fortified sources, stack protector,
    # read-only relocations bound at start-up (lintian checks the binaries for them).
    local cxxflags ldflags
    cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) \
$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)"
    ldflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
    cmake -S "$ROOT" -B "$PACKAGE_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
        -DTRELVAR_WEB_PAGE="$WEB_PAGE" >/dev/null
    cmake --build "$PACKAGE_BUILD_DIR" --parallel "$(nproc)" \
        --target trelvar2kml trelvar2kml-cli release_files
    rm -rf "$PACKAGE_BUILD_DIR/packages"
    (cd "$PACKAGE_BUILD_DIR" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
    mkdir -p "$DIST_DIR"
    cp "$PACKAGE_BUILD_DIR"/packages/*.deb "$DIST_DIR/"
}

# The Windows build folder is the one scripts/build-windows.sh builds and tests, with the same
# options, so a test run packs the programs it has just tested.
package_windows() {
    install_missing "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" \
        "${WINDOWS_PACKAGE_PACKAGES[@]}"
    cmake -S "$ROOT" -B "$WINDOWS_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DTRELVAR_WEB_PAGE="$WEB_PAGE" >/dev/null
    cmake --build "$WINDOWS_BUILD_DIR" --parallel "$(nproc)" --target windows_packages
    mkdir -p "$DIST_DIR"
    cp "$WINDOWS_BUILD_DIR"/packages/*-windows-x64.zip \
        "$WINDOWS_BUILD_DIR"/packages/*-windows-x64-setup.exe "$DIST_DIR/"
}

[ $# -gt 0 ] || set -- debian windows
for package in "$@"; do
    case "$package" in
        debian | windows) "package_$package" ;;
        *) echo "unknown package: $package (debian, windows)" >&2; exit 2 ;;
    esac
done
echo "Packages in $DIST_DIR:"
ls -l "$DIST_DIR"
